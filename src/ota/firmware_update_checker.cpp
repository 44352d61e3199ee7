#include "ota/firmware_update_checker.h"

#include "common/voltaro_logger.h"
#include "ota/ble_ota_transport.h"
#include "ota/firmware_update_badge.h"
#include "ota/firmware_update_hand_over.h"
#include "ota/firmware_update_text.h"
#include "ota/oad_error.h"
#include "ota/ota_identifiers.h"
#include "platform/bluetooth/ble_address.h"
#include "platform/bluetooth/ble_uuid.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/local_notifications.h"
#include "voltaro_version.h"

#include <nlohmann/json.hpp>

namespace voltaro {

namespace {

using json = nlohmann::json;

constexpr double kAddressConnectTimeout = 10;
constexpr double kSystemIdReadTimeout = 5;
constexpr double kInterruptedLookEvery = 60;
constexpr double kInterruptedLookTimeout = 4.0;

double nowSince1970()
{
    return Clock::now().timeIntervalSince1970();
}

void logBle(const QString& message)
{
    VoltaroLogger::important(message, LogCategory::ble);
}

QString lastFour(const QUuid& id)
{
    return uuidText(id).right(4);
}

// A report never carries a PIN, however the failure text was built.
QString maskedReport(const QString& body)
{
    json report = json::parse(body.toStdString(), nullptr, false);
    if (report.is_discarded() || !report.is_object() || !report.contains("error") || !report["error"].is_string())
        return body;
    const QString error = QString::fromStdString(report["error"].get<std::string>());
    const QString masked = redactCommandSecrets(error);
    if (masked == error)
        return body;
    report["error"] = masked.toStdString();
    return QString::fromStdString(report.dump());
}

// The report body: keys sorted, compact.
QString reportBody(const QString& mac, const QString& product, int from,
    const std::optional<OtaServer::Release>& release, bool succeeded, const std::optional<QString>& error)
{
    json body = json::object();
    body["mac"] = mac.toStdString();
    body["product"] = product.toStdString();
    body["from"] = from;
    body["release_id"] = release ? release->id : 0;
    body["to"] = release ? release->version : 0;
    body["result"] = succeeded ? "ok" : "failed";
    body["error"] = redactCommandSecrets(error.value_or(QString())).toStdString();
    body["platform"] = "ios";
    return QString::fromStdString(body.dump());
}

} // namespace

FirmwareUpdateBadge& FirmwareUpdateBadge::shared()
{
    auto& context = AppContext::current();
    if (auto* badge = context.find<FirmwareUpdateBadge>())
        return *badge;
    auto badge = std::make_shared<FirmwareUpdateBadge>();
    FirmwareUpdateBadge& ref = *badge;
    context.set<FirmwareUpdateBadge>(std::move(badge));
    ref.pendingVersion.set(FirmwareUpdateChecker::shared().pendingVersion());
    return ref;
}

QString appVersionString()
{
    QString text = QStringLiteral(VOLTARO_VERSION);
    const QString build = QStringLiteral(VOLTARO_BUILD);
    if (!build.isEmpty())
        text += QStringLiteral(" (") + build + QLatin1Char(')');
    return text;
}

FirmwareUpdateChecker::~FirmwareUpdateChecker() = default;

FirmwareUpdateChecker& FirmwareUpdateChecker::shared()
{
    return AppContext::current().get<FirmwareUpdateChecker>();
}

UserDefaults& FirmwareUpdateChecker::defaults() const
{
    return UserDefaults::standard();
}

void FirmwareUpdateChecker::startDetached(Task<void> task)
{
    const std::uint64_t id = ++nextWork_;
    auto [it, inserted] = running_.emplace(id, std::move(task));
    it->second.start([this, id, alive = std::weak_ptr<bool>(alive_)](Result<void>) {
        MainQueue::post([this, id, alive] { // not on the task's own stack
            if (alive.lock())
                running_.erase(id);
        });
    });
}

void FirmwareUpdateChecker::noteOadiReply(
    const QString& reply, const std::optional<QUuid>& peripheralId, const std::optional<QString>& name)
{
    if (FirmwareUpdateHandOver::inProgress() || !peripheralId)
        return;
    auto info = OadInfo::parse(reply);
    if (!info)
        return;
    startDetached(handleOadi(trimOadi(reply), info.value(), *peripheralId, name));
}

Task<void> FirmwareUpdateChecker::handleOadi(
    QString reply, OadInfo info, QUuid peripheralId, std::optional<QString> name)
{
    if (inFlight_.contains(peripheralId))
        co_return {}; // the same dongle is being handled already
    inFlight_.insert(peripheralId);
    struct Leave {
        QSet<QUuid>& set;
        QUuid id;
        ~Leave() { set.remove(id); }
    } leave {inFlight_, peripheralId};

    auto resolved = co_await resolveMac(peripheralId, false);
    if (!resolved.ok() || !resolved.value())
        co_return {};
    const QString mac = *resolved.value();
    auto& store = defaults();
    const int version = info.firmwareVersion();
    const auto stored = store.object(key(QStringLiteral("version_") + mac));
    const auto* storedVersion = stored ? stored->as<std::int64_t>() : nullptr;
    if (!storedVersion || *storedVersion != version) {
        store.removeObject(key(QStringLiteral("checked_at_") + mac));
        store.removeObject(key(QStringLiteral("notified_release_") + mac));
        store.set(key(QStringLiteral("version_") + mac), version);
    }
    store.set(key(QStringLiteral("mac")), mac);
    store.set(key(QStringLiteral("oadi")), reply);
    store.set(key(QStringLiteral("seen_at")), nowSince1970());
    store.set(key(QStringLiteral("uuid")), uuidText(peripheralId));
    if (name)
        store.set(key(QStringLiteral("name")), *name);
    logBle(QStringLiteral("Firmware: ") + mac + QStringLiteral(" reports ") + info.description());
    refreshBadge();
    const double checkedAt = store.doubleForKey(key(QStringLiteral("checked_at_") + mac));
    if (info.isOtaCapable() && nowSince1970() - checkedAt >= kCheckEvery) {
        auto checked = co_await check(mac, info, true);
        if (!checked)
            logBle(QStringLiteral("Firmware: update check failed: ") + otaErrorDetail(checked.error()));
    }
    co_return {};
}

Task<std::optional<QString>> FirmwareUpdateChecker::resolveMac(QUuid peripheralId, bool force)
{
    auto& store = defaults();
    const QString id = uuidText(peripheralId);
    const QString macKey = key(QStringLiteral("mac_for_") + id);
    const auto cached = store.stringForKey(macKey);
    if (isUsableBluetoothAddress(cached))
        co_return cached;
    // On BlueZ the identifier is made from the address: nothing to ask the dongle, and no second
    // link beside the application's own (BlueZ keeps one LE link per device).
    if (const auto address = BleAddressMapping::addressForIdentifier(peripheralId)) {
        const QString mac = BleAddressMapping::addressText(*address);
        store.set(macKey, mac);
        logBle(QStringLiteral("Firmware: Voltaro ") + lastFour(peripheralId) + QStringLiteral(" has Bluetooth address ")
            + mac);
        co_return mac;
    }
    const QString triedKey = key(QStringLiteral("mac_tried_") + id);
    if (!force && nowSince1970() - store.doubleForKey(triedKey) < kMacRetryEvery)
        co_return std::optional<QString> {};
    store.set(triedKey, nowSince1970());

    auto transport = BleOtaTransport::create();
    // The dongle is usually the one the application controls: its link stays up.
    transport->borrowLinksAlreadyUp();
    auto connected = co_await transport->connect(id, kAddressConnectTimeout);
    if (!connected) {
        logBle(QStringLiteral("Firmware: could not read the Voltaro's address: ") + otaErrorDetail(connected.error()));
        co_return std::optional<QString> {};
    }
    auto link = connected.value();
    if (!link->hasCharacteristic(systemIdCharacteristicUuid())) {
        logBle(QStringLiteral(
            "Firmware: this Voltaro does not publish its address (no System ID), skipping update check"));
        link->close();
        co_return std::optional<QString> {};
    }
    auto value = co_await link->read(systemIdCharacteristicUuid(), kSystemIdReadTimeout);
    link->close();
    if (!value) {
        logBle(QStringLiteral("Firmware: could not read the Voltaro's address: ") + otaErrorDetail(value.error()));
        co_return std::optional<QString> {};
    }
    const auto mac = bluetoothAddress(value.value());
    if (!mac) {
        logBle(QStringLiteral("Firmware: unusable System ID ") + hexString(value.value())
            + QStringLiteral(", skipping update check"));
        co_return std::optional<QString> {};
    }
    store.set(macKey, *mac);
    logBle(QStringLiteral("Firmware: Voltaro ") + lastFour(peripheralId) + QStringLiteral(" has Bluetooth address ")
        + *mac);
    co_return mac;
}

OtaServer::Query FirmwareUpdateChecker::checkQuery(QChar product, int firmwareVersion, const QString& mac) const
{
    return {{QStringLiteral("listen"), QStringLiteral("voltaro-ota-check")},
        {QStringLiteral("product"), QString(product)}, {QStringLiteral("fw"), QString::number(firmwareVersion)},
        {QStringLiteral("mac"), mac}, {QStringLiteral("platform"), QStringLiteral("ios")},
        {QStringLiteral("app"), appVersionString()}};
}

Task<std::optional<OtaServer::Release>> FirmwareUpdateChecker::check(QString mac, OadInfo info, bool notify)
{
    const auto product = info.productLetter();
    if (!product)
        co_return OadError(
            OadError::Case::protocolError, QStringLiteral("Unknown Voltaro product in firmware information"))
            .toError();
    auto flushed = co_await sendPendingReports();
    (void)flushed;
    auto server = OtaServer::makeDefault();
    auto body = co_await server->request(server->url(checkQuery(*product, info.firmwareVersion(), mac)));
    if (!body)
        co_return body.error();
    auto answer = OtaServer::parseCheckAnswer(body.value());
    if (!answer)
        co_return answer.error();
    const std::optional<OtaServer::Release> release = answer.value();
    auto& store = defaults();
    store.set(key(QStringLiteral("checked_at_") + mac), nowSince1970());
    if (release)
        store.set(key(QStringLiteral("release_") + mac), QString::fromStdString(release->jsonObject().dump()));
    else
        store.removeObject(key(QStringLiteral("release_") + mac));
    refreshBadge();
    if (release && notify) {
        const QString notifiedKey = key(QStringLiteral("notified_release_") + mac);
        const auto notified = store.object(notifiedKey);
        const auto* notifiedId = notified ? notified->as<std::int64_t>() : nullptr;
        if (!notifiedId || *notifiedId != release->id) {
            auto posted = co_await postNotification(*release);
            if (posted.ok() && posted.value())
                store.set(notifiedKey, release->id);
        }
    }
    co_return release;
}

std::optional<FirmwareUpdateChecker::Known> FirmwareUpdateChecker::loadKnown() const
{
    auto& store = defaults();
    const auto mac = store.stringForKey(key(QStringLiteral("mac")));
    const auto oadi = store.stringForKey(key(QStringLiteral("oadi")));
    if (!mac || !oadi)
        return std::nullopt;
    auto info = OadInfo::parse(*oadi);
    if (!info)
        return std::nullopt;
    Known known;
    known.mac = *mac;
    known.info = info.value();
    known.seenAt = Date::fromUnixSeconds(store.doubleForKey(key(QStringLiteral("seen_at"))));
    if (const auto uuid = store.stringForKey(key(QStringLiteral("uuid")))) {
        const QUuid parsed = QUuid::fromString(*uuid);
        if (!parsed.isNull())
            known.peripheralId = parsed;
    }
    known.name = store.stringForKey(key(QStringLiteral("name")));
    return known;
}

std::optional<OtaServer::Release> FirmwareUpdateChecker::storedRelease(const QString& mac) const
{
    const auto text = defaults().stringForKey(key(QStringLiteral("release_") + mac));
    if (!text)
        return std::nullopt;
    const json object = json::parse(text->toStdString(), nullptr, false);
    if (object.is_discarded())
        return std::nullopt;
    return OtaServer::Release::fromJson(object);
}

std::optional<int> FirmwareUpdateChecker::pendingVersion() const
{
    const auto known = loadKnown();
    if (!known || !known->info.isOtaCapable())
        return std::nullopt;
    const auto release = storedRelease(known->mac);
    if (!release || release->version <= known->info.firmwareVersion())
        return std::nullopt;
    return release->version;
}

void FirmwareUpdateChecker::refreshBadge()
{
    const auto version = pendingVersion();
    MainQueue::post([version] { FirmwareUpdateBadge::shared().pendingVersion.set(version); });
}

void FirmwareUpdateChecker::lookForInterruptedUpdate()
{
    const Date now = Clock::now();
    if (now.timeIntervalSinceReferenceDate() - lastInterruptedLook_.timeIntervalSinceReferenceDate()
        <= kInterruptedLookEvery)
        return;
    lastInterruptedLook_ = now;
    startDetached(lookAndOpen());
}

Task<void> FirmwareUpdateChecker::lookAndOpen()
{
    auto found = co_await findInterruptedUpdate(kInterruptedLookTimeout);
    if (!found.ok() || !found.value())
        co_return {};
    const Interrupted& interrupted = *found.value();
    if (!interrupted.known) {
        // Someone else's dongle, or one never seen here: the screen may list it, but it is never
        // opened for it, let alone flashed, without the user choosing it.
        logBle(QStringLiteral("Firmware: a Voltaro in update mode that this computer does not know is nearby (")
            + lastFour(interrupted.peripheralId) + QStringLiteral("); not opening the update popup for it"));
        co_return {};
    }
    logBle(QStringLiteral("Firmware: opening the update popup for the Voltaro in update mode (")
        + lastFour(interrupted.peripheralId) + QLatin1Char(')'));
    if (auto* presenter = AppContext::current().find<FirmwareUpdatePresenter>())
        presenter->showFirmwareUpdate(true);
    co_return {};
}

Task<std::optional<FirmwareUpdateChecker::Interrupted>> FirmwareUpdateChecker::findInterruptedUpdate(double timeout)
{
    if (FirmwareUpdateHandOver::inProgress())
        co_return std::optional<Interrupted> {};
    auto transport = BleOtaTransport::create();
    auto device = co_await transport->findUpdateModeDevice(timeout);
    if (!device.ok() || !device.value())
        co_return std::optional<Interrupted> {};
    const QUuid id = device.value()->peripheralId;
    auto known = loadKnown();
    const bool sameIdentifier = known && known->peripheralId == id;
    const auto learned = defaults().stringForKey(key(QStringLiteral("mac_for_") + uuidText(id)));
    const bool learnedUsable = isUsableBluetoothAddress(learned);

    Interrupted interrupted;
    interrupted.peripheralId = id;
    if (learnedUsable)
        interrupted.mac = learned;
    else if (sameIdentifier)
        interrupted.mac = known->mac;
    else if (const auto address = BleAddressMapping::addressForIdentifier(id))
        interrupted.mac = BleAddressMapping::addressText(*address);
    const auto advertised = device.value()->product;
    logBle(QStringLiteral("Firmware: found a Voltaro in update mode (") + lastFour(id) + QStringLiteral(", product ")
        + (advertised ? QString(*advertised) : QStringLiteral("?")) + QStringLiteral(", address ")
        + interrupted.mac.value_or(QStringLiteral("unknown")) + QLatin1Char(')'));
    interrupted.product = advertised;
    if (!interrupted.product && sameIdentifier)
        interrupted.product = known->info.productLetter();
    if (sameIdentifier) {
        interrupted.knownVersion = known->info.firmwareVersion();
        interrupted.name = known->name;
    }
    interrupted.known = sameIdentifier || learnedUsable || (known && interrupted.mac == known->mac);
    co_return interrupted;
}

Task<std::optional<OtaServer::Release>> FirmwareUpdateChecker::recoveryRelease(Interrupted interrupted)
{
    if (!interrupted.product)
        co_return std::optional<OtaServer::Release> {};
    const QString mac = interrupted.mac.value_or(QString());
    auto server = OtaServer::makeDefault();
    OtaServer::Query query = checkQuery(*interrupted.product, 0, mac);
    query.append({QStringLiteral("recovery"), QStringLiteral("1")});
    auto body = co_await server->request(server->url(query));
    std::optional<OtaServer::Release> release;
    if (body) {
        auto answer = OtaServer::parseCheckAnswer(body.value());
        if (answer && answer.value())
            release = answer.value();
    }
    if (!release && !mac.isEmpty())
        release = storedRelease(mac);
    // Only an image for this dongle's own product is offered: the dongle in update mode checks
    // nothing of what it is sent.
    if (release && release->product != *interrupted.product) {
        logBle(QStringLiteral("Firmware: not offering release %1 for product %2 to the Voltaro in update mode, "
                              "which is product %3")
                   .arg(release->id)
                   .arg(release->product)
                   .arg(*interrupted.product));
        co_return std::optional<OtaServer::Release> {};
    }
    co_return release;
}

void FirmwareUpdateChecker::clearRelease(const QString& mac)
{
    auto& store = defaults();
    store.removeObject(key(QStringLiteral("release_") + mac));
    store.removeObject(key(QStringLiteral("checked_at_") + mac));
    auto& notifications = LocalNotifications::shared();
    notifications.removeDeliveredNotifications({kNotificationId});
    notifications.removePendingNotificationRequests({kNotificationId});
    refreshBadge();
}

Task<bool> FirmwareUpdateChecker::postNotification(OtaServer::Release release)
{
    // Built apart from the co_await: GCC 12 mishandles non-trivial temporaries inside it.
    detail::WaitBegin<bool> askAllowed = [](Completion<bool> done) {
        LocalNotifications::shared().requestAuthorization(
            [done](bool granted, std::optional<QString>) { done(granted); });
        return std::function<void()>([] {});
    };
    auto allowed = co_await suspendUntil<bool>(std::move(askAllowed));
    if (!allowed.ok() || !allowed.value())
        co_return false;
    auto& notifications = LocalNotifications::shared();
    notifications.registerCategory({kNotificationCategory, {}});
    NotificationRequest request;
    request.identifier = kNotificationId;
    request.content.title = FirmwareUpdateText::notificationTitle();
    request.content.body = FirmwareUpdateText::readyToInstall(release.version);
    request.content.defaultSound = true;
    request.content.badge = 1;
    request.content.categoryIdentifier = kNotificationCategory;
    detail::WaitBegin<std::optional<QString>> post = [request](Completion<std::optional<QString>> done) {
        LocalNotifications::shared().add(request, [done](std::optional<QString> error) { done(error); });
        return std::function<void()>([] {});
    };
    auto added = co_await suspendUntil<std::optional<QString>>(std::move(post));
    if (!added.ok())
        co_return false;
    if (added.value()) {
        VoltaroLogger::important(QStringLiteral("Firmware: could not post the update notification: ") + *added.value(),
            LogCategory::notification);
        co_return false;
    }
    co_return true;
}

QStringList FirmwareUpdateChecker::pendingReports() const
{
    QStringList texts;
    for (const DefaultsValue& value :
        defaults().arrayForKey(key(QStringLiteral("pending_reports"))).value_or(DefaultsValue::Array {})) {
        if (const auto* text = value.as<QString>())
            texts.append(*text);
    }
    return texts;
}

Task<void> FirmwareUpdateChecker::sendPendingReports()
{
    const QStringList queued = pendingReports();
    if (queued.isEmpty())
        co_return {};
    auto server = OtaServer::makeDefault();
    const QString url = server->url({{QStringLiteral("listen"), QStringLiteral("voltaro-ota-report")}});
    QStringList sent;
    for (const QString& text : queued) {
        auto done = co_await server->request(url, maskedReport(text).toUtf8());
        if (done)
            sent.append(text);
    }
    // Reports queued while these were on their way stay: only what went out leaves the queue.
    QStringList remaining = pendingReports();
    for (const QString& text : sent)
        remaining.removeOne(text);
    DefaultsValue::Array array;
    for (const QString& text : remaining)
        array.emplace_back(text);
    defaults().set(key(QStringLiteral("pending_reports")), std::move(array));
    co_return {};
}

Task<bool> FirmwareUpdateChecker::report(QString mac, QString product, int from,
    std::optional<OtaServer::Release> release, bool succeeded, std::optional<QString> error)
{
    if (!isUsableBluetoothAddress(mac))
        co_return true;
    const QString text = reportBody(mac, product, from, release, succeeded, error);
    auto server = OtaServer::makeDefault();
    const QString url = server->url({{QStringLiteral("listen"), QStringLiteral("voltaro-ota-report")}});
    auto done = co_await server->request(url, text.toUtf8());
    if (done)
        co_return true;
    QStringList queue = pendingReports();
    queue.append(text);
    while (queue.size() > kMaxPendingReports)
        queue.removeFirst();
    DefaultsValue::Array array;
    for (const QString& entry : queue)
        array.emplace_back(entry);
    defaults().set(key(QStringLiteral("pending_reports")), std::move(array));
    co_return false;
}

} // namespace voltaro
