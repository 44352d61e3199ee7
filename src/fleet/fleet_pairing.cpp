/*
 * Turns a pairing payload into a stored link. pair() parses the payload, posts the description
 * built by pairBody() and checks the reply; only then does it store the device key, and after that
 * the id, API base and name. A step that fails ends the coroutine with an error before the
 * defaults are touched, so a failed attempt keeps the id, base and name of an earlier link.
 * Success resets the report state, asks for a first report and posts the link-changed notice.
 */
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/replies/device_identity_validation.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_host.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "fleet/fleet_summary.h"
#include "fleet/push_token_manager.h"
#include "platform/storage/user_defaults.h"

#include <QUuid>

namespace voltaro {

using namespace FleetPairingPolicy;

nlohmann::json FleetLinkManager::pairBody(const QString& code)
{
    FleetHost& h = host();
    nlohmann::json body = nlohmann::json::object();
    body["token"] = code.toStdString();
    // There is no push service here: the body carries a token only when an older installation
    // left one behind.
    if (auto token = PushTokenManager::storedToken())
        body["fcm_token"] = token->toStdString();
    body["platform"] = "mac";
    body["model_identifier"] = h.modelIdentifier().toStdString();
    body["app_version"] = h.appVersion().toStdString();
    nlohmann::json caps = nlohmann::json::array();
    for (const QString& key : capabilities())
        caps.push_back(key.toStdString());
    body["capabilities"] = caps;
    body["model_name"] = h.modelName().toStdString();

    const auto record = h.selectedRecord();
    // The UUID the selected record last connected with comes first; the host's known dongle is
    // used when the record has none or no device is selected. With neither, the field is left out.
    std::optional<QString> uuid;
    if (record && record->lastConnectedDeviceUUID)
        uuid = record->lastConnectedDeviceUUID->toString(QUuid::WithoutBraces).toUpper();
    else
        uuid = h.knownDongleUUID();
    if (uuid)
        body["voltaro_uuid"] = uuid->toStdString();
    // The serial is sent only when it passes validation, the name whenever it is not empty.
    // Without a selected record both are missing from the body, as is device_info below.
    if (record) {
        if (auto serial = validatedDeviceSerial(record->serialNumber))
            body["voltaro_serial"] = serial->toStdString();
        if (!record->deviceName.isEmpty())
            body["voltaro_name"] = record->deviceName.toStdString();
    }
    if (auto phone = phoneID(h.vendorIdentifier()))
        body["phone_id"] = phone->toStdString();
    if (record) {
        const auto rows = deviceInfoEntries(validatedFirmwareVersion(record->hardwareFirmwareVersion),
            validatedHardwareRevision(record->hardwareRevision), validatedMaxPDVoltage(record->hardwareMaxPDVoltage));
        if (!rows.empty())
            body["device_info"] = deviceInfoPayload(rows);
    }
    return body;
}

Task<std::optional<FleetError>> FleetLinkManager::pair(QString payload)
{
    // The manager (and its HTTP client) stays while the pairing runs, whoever holds the task.
    const auto self = shared_from_this();
    // A payload that does not parse ends here, before any request is made.
    const auto input = parsePairingInput(payload, FleetEndpoint::current());
    if (!input)
        co_return FleetError {FleetError::Kind::invalidPayload};

    const nlohmann::json body = pairBody(input->code);
    VoltaroLogger::important(QStringLiteral("📨 Fleet: pairing with ") + input->apiBase + QStringLiteral(" (token ")
            + input->code.left(3) + QStringLiteral("…)"),
        LogCategory::notification);

    auto request = FleetRequests::makeRequest(input->apiBase, QStringLiteral("pair"), body, std::nullopt);
    if (!request)
        co_return FleetError {FleetError::Kind::invalidPayload};
    request->timeoutSeconds = 20;
    const Result<HttpResponse> outcome = co_await http().send(std::move(*request));
    // Starts as malformedResponse, so the caller still gets a definite error if readReply() fails
    // without setting one.
    FleetError error {FleetError::Kind::malformedResponse};
    const auto reply = FleetRequests::readReply(outcome, &error);
    if (!reply.ok())
        co_return error;

    const nlohmann::json& object = reply.value();
    // A missing field, one that is not a string and an empty string all count as absent.
    auto text = [&](const char* key) -> std::optional<QString> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    auto ok = object.find("ok");
    const auto deviceID = text("device_id");
    const auto deviceKey = text("device_key");
    // The reply must say ok with a real boolean true and carry both id and key: hasLink() needs
    // the two together, so one without the other could not form a link.
    if (ok == object.end() || !ok->is_boolean() || !ok->get<bool>() || !deviceID || !deviceKey)
        co_return FleetError {FleetError::Kind::malformedResponse};
    const QString name = text("name").value_or(host().modelIdentifier());

    // The key goes in first: a keyring that refuses it leaves the old link as it was. Its unlock
    // prompt is waited for here, in this task, while everything else goes on.
    detail::WaitBegin<void> storeKey = [key = *deviceKey](voltaro::Completion<void> done) {
        FleetLinkStore::storeLinkedDeviceKeyLater(key, [done](Result<void> stored) { done(std::move(stored)); });
        return std::function<void()>([] {});
    };
    if (auto stored = co_await suspendUntil<void>(std::move(storeKey)); !stored.ok())
        co_return FleetError {FleetError::Kind::keyring, stored.error().description()};
    // No co_await separates these three writes, so other work on the main queue cannot see the new
    // id beside the old base or name.
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(FleetLinkStore::kDeviceIdKey, *deviceID);
    defaults.set(FleetLinkStore::kApiBaseKey, input->apiBase);
    defaults.set(FleetLinkStore::kDeviceNameKey, name);

    onQueue([](FleetLinkManager& self) { self.resetReportState(); });
    VoltaroLogger::essential(
        QStringLiteral("📨 Fleet: linked as ") + name + QStringLiteral(" (") + deviceID->left(8) + QStringLiteral("…)"),
        LogCategory::notification);
    // The report state is reset first (queued before the report's evaluation).
    reportStatus(QStringLiteral("pairing"), false, false, {});
    // Posted, so it runs after pair() has gone on. The summary is reset before the notice, so an
    // observer that reads it then finds it already reset.
    MainQueue::post([] {
        FleetSummary::shared().reset();
        NotificationCenter::shared().post(Notifications::fleetLinkChanged);
    });
    co_return std::nullopt;
}

} // namespace voltaro
