/*
 * Forwards the firmware screen's requests to the application's shared objects: the Bluetooth
 * manager, the settings, the engine service, the update checker and the hand-over. The one piece
 * of state kept here is hold_, which releaseAppConnection() fills and restoreAppConnection()
 * empties. Reading a dongle and updating it each build an updater over a new transport, so nothing
 * carries over from one call to the next. Lookups that find nothing give an empty optional, and
 * the awaited calls report failure through their Task.
 */
#include "ui/firmware/firmware_update_services.h"

#include "ble/ble_manager.h"
#include "common/known_devices.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "ota/ble_ota_transport.h"

#include <QDesktopServices>

namespace voltaro {

AppFirmwareUpdateServices::AppFirmwareUpdateServices() = default;
AppFirmwareUpdateServices::~AppFirmwareUpdateServices() = default;

std::optional<QUuid> AppFirmwareUpdateServices::connectedPeripheralId() const
{
    // The peripheral is copied to a local, so the null test and the identifier read concern the
    // same object. A peripheral alone is not enough: the manager must also report the link as
    // connected.
    auto& manager = BLEManager::shared();
    const auto peripheral = manager.blePeripheral.get();
    if (!peripheral || !manager.isPeripheralConnected())
        return std::nullopt;
    return peripheral->identifier();
}

std::optional<QUuid> AppFirmwareUpdateServices::lastConnectedDeviceId() const
{
    const auto& records = SettingsStore::shared().settings();
    if (records.empty())
        return std::nullopt;
    // Only the first record counts; when it names no dongle, later records are not searched. A
    // null UUID is turned into none, so callers have a single case to test.
    const auto& id = records.front().lastConnectedDeviceUUID;
    if (!id || id->isNull())
        return std::nullopt;
    return id;
}

// Without an engine the model gets none: it then skips its test for old firmware and sends the
// dongle no layout query.
std::optional<int> AppFirmwareUpdateServices::firmwareVersionThisConnection() const
{
    const auto& engine = MainEngineService::shared().engine;
    if (!engine)
        return std::nullopt;
    return engine->firmwareVersionThisConnection;
}

void AppFirmwareUpdateServices::sendMessage(const QString& command, const QString& origin)
{
    BLEManager::shared().sendMessage(command, origin);
}

std::vector<PreviouslyConnectedDevice> AppFirmwareUpdateServices::previouslyConnectedDevices() const
{
    return readPreviouslyConnectedDevices();
}

Task<std::optional<FirmwareUpdateChecker::Interrupted>> AppFirmwareUpdateServices::findInterruptedUpdate(double timeout)
{
    return FirmwareUpdateChecker::shared().findInterruptedUpdate(timeout);
}

Task<std::optional<OtaServer::Release>> AppFirmwareUpdateServices::recoveryRelease(
    FirmwareUpdateChecker::Interrupted found)
{
    return FirmwareUpdateChecker::shared().recoveryRelease(std::move(found));
}

std::optional<FirmwareUpdateChecker::Known> AppFirmwareUpdateServices::loadKnown() const
{
    return FirmwareUpdateChecker::shared().loadKnown();
}

Task<std::optional<QString>> AppFirmwareUpdateServices::resolveMac(QUuid peripheralId, bool force)
{
    return FirmwareUpdateChecker::shared().resolveMac(peripheralId, force);
}

Task<std::optional<OtaServer::Release>> AppFirmwareUpdateServices::check(QString mac, OadInfo info, bool notify)
{
    return FirmwareUpdateChecker::shared().check(std::move(mac), std::move(info), notify);
}

std::optional<OtaServer::Release> AppFirmwareUpdateServices::storedRelease(const QString& mac) const
{
    return FirmwareUpdateChecker::shared().storedRelease(mac);
}

void AppFirmwareUpdateServices::clearRelease(const QString& mac)
{
    FirmwareUpdateChecker::shared().clearRelease(mac);
}

Task<bool> AppFirmwareUpdateServices::reportResult(QString mac, QString product, int from,
    std::optional<OtaServer::Release> release, bool ok, std::optional<QString> error)
{
    return FirmwareUpdateChecker::shared().report(
        std::move(mac), std::move(product), from, std::move(release), ok, std::move(error));
}

Task<void> AppFirmwareUpdateServices::releaseAppConnection()
{
    auto released = co_await FirmwareUpdateHandOver::shared().releaseAppConnection();
    // A hand-over that fails leaves hold_ as it was, and the task still ends normally, so a caller
    // cannot tell the two cases apart from the result.
    if (released.ok())
        hold_ = std::move(released.value()); // an older hold of an earlier release ends nothing
    co_return {};
}

void AppFirmwareUpdateServices::restoreAppConnection(std::optional<QUuid> peripheralId)
{
    // The restore goes first because it carries the peripheral id, which dropping the hold does
    // not. With no hold, reset() does nothing.
    FirmwareUpdateHandOver::shared().restoreAppConnection(peripheralId);
    hold_.reset();
}

bool AppFirmwareUpdateServices::appConnectionReleased() const
{
    // Asks the hand-over itself and not hold_, so the answer does not depend on which object took
    // the dongle.
    return FirmwareUpdateHandOver::inProgress();
}

Task<FirmwareDeviceState> AppFirmwareUpdateServices::readDeviceState(
    QString peripheralId, VoltaroDfuUpdater::Timing timing)
{
    // The coroutine frame owns the updater until the read has ended. The empty log callback keeps
    // a plain read out of the log.
    auto updater = std::make_shared<VoltaroDfuUpdater>(BleOtaTransport::create(), timing, [](const QString&) {});
    auto state = co_await updater->readDeviceState(std::move(peripheralId), std::nullopt);
    // The error goes on unchanged, so directRead() can tell an unsupported update mode from other
    // failures.
    if (!state.ok())
        co_return state.error();
    // The transport does not pass on the advertised product letter of a connected dongle.
    co_return FirmwareDeviceState {state->inUpdateMode, state->info, state->name, std::nullopt};
}

Task<QByteArray> AppFirmwareUpdateServices::download(OtaServer::Release release)
{
    // Kept in a local so the server object outlives the awaited download.
    auto server = OtaServer::makeDefault();
    co_return co_await server->download(std::move(release));
}

Task<VoltaroDfuUpdater::Outcome> AppFirmwareUpdateServices::update(QString peripheralId, QByteArray image,
    VoltaroDfuUpdater::Timing timing, VoltaroDfuUpdater::Log log, VoltaroDfuUpdater::Progress progress)
{
    // As in readDeviceState(), the frame keeps the updater alive over the await; here the caller's
    // log and progress callbacks are passed on.
    auto updater = std::make_shared<VoltaroDfuUpdater>(BleOtaTransport::create(), timing, std::move(log));
    co_return co_await updater->update(std::move(peripheralId), std::move(image), std::nullopt, std::move(progress));
}

void AppFirmwareUpdateServices::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

} // namespace voltaro
