#include "app/user_notices.h"

#include "ble/ble_manager.h"
#include "common/charging_display_helpers.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "history/charge_event_store.h"
#include "platform/bluetooth/ble_address.h"
#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/app_context.h"

#include <algorithm>

namespace voltaro {

namespace {

struct LinkedDongle {
    QUuid identifier;
    QString label;
};

// The dongle on the link as a person tells it from another: its name, and its Bluetooth address
// where it has one (two dongles are often both called "Voltaro").
LinkedDongle linkedDongle()
{
    // The link says it is up before it names its peripheral: the one it connected to is the one
    // it intended, while the peripheral may still be the previous dongle's.
    auto& ble = BLEManager::shared();
    for (const auto& peripheral : {ble.intendedPeripheral, ble.blePeripheral.get()}) {
        const auto name = peripheral ? peripheral->name() : std::nullopt;
        if (!name || name->isEmpty())
            continue;
        if (const auto address = BleAddressMapping::addressForIdentifier(peripheral->identifier()))
            return {peripheral->identifier(),
                QStringLiteral("%1 (%2)").arg(*name, BleAddressMapping::addressText(*address))};
        return {peripheral->identifier(), *name};
    }
    return {QUuid(), QStringLiteral("the dongle")};
}

QString peripheralName()
{
    return linkedDongle().label;
}

} // namespace

UserNotices::UserNotices()
{
    // Where the history has events already, only the ones to come are news: those numbered after
    // every stored one. The newest by date need not be the last recorded (a clock that went back
    // between runs files a later run's events before an earlier run's).
    if (auto* history = AppContext::current().find<ChargeEventStore>())
        for (const auto& recorded : history->recordedEvents())
            lastEventSerial_ = std::max(lastEventSerial_.value_or(recorded.serial), recorded.serial);
    link_ = BLEManager::shared().isBLEConnected.subscribe([this](bool connected) { linkChanged(connected); });
    auto& center = NotificationCenter::shared();
    observers_.push_back(
        center.addObserver(Notifications::controlEngineStarted, [this](const Notification&) { engineChanged(true); }));
    observers_.push_back(
        center.addObserver(Notifications::controlEngineStopped, [this](const Notification&) { engineChanged(false); }));
    observers_.push_back(center.addObserver(
        Notifications::chargeEventLogChanged, [this](const Notification&) { chargeEventsChanged(); }));
}

UserNotices::~UserNotices() = default;

void UserNotices::linkChanged(bool connected)
{
    // The first value is the state at start: a link is news only once it changes.
    const bool first = !connected_.has_value();
    const LinkedDongle dongle = connected ? linkedDongle() : LinkedDongle {};
    // The link may also go over from one dongle to another without being down in between (the
    // connection check moving on to the next dongle): that is news as well.
    const bool movedOn = connected && connected_ == true && !dongle.identifier.isNull() && !dongleId_.isNull()
        && dongle.identifier != dongleId_;
    if (connected_ == connected && !movedOn)
        return;
    if (movedOn)
        VoltaroLogger::notice(QStringLiteral("Disconnected from %1").arg(dongleName_), LogCategory::ble);
    connected_ = connected;
    if (connected) {
        dongleName_ = dongle.label;
        dongleId_ = dongle.identifier;
    }
    if (first && !connected)
        return;
    VoltaroLogger::notice(connected ? QStringLiteral("Connected to %1").arg(dongleName_)
                                    : QStringLiteral("Disconnected from %1").arg(dongleName_),
        LogCategory::ble);
}

void UserNotices::engineChanged(bool running)
{
    if (std::exchange(controlling_, running) == running)
        return;
    if (!running) {
        VoltaroLogger::notice(QStringLiteral("Charge control stopped"), LogCategory::control);
        return;
    }
    const auto settings = SettingsStore::shared().currentSettings();
    VoltaroLogger::notice(settings ? QStringLiteral("Charge control started with %1, limit %2%")
                                         .arg(peripheralName())
                                         .arg(static_cast<int>(settings->chargeLimit))
                                   : QStringLiteral("Charge control started with %1").arg(peripheralName()),
        LogCategory::control);
}

void UserNotices::chargeEventsChanged()
{
    auto* history = AppContext::current().find<ChargeEventStore>();
    if (!history)
        return;
    // Events are kept in date order; the serial tells which are new.
    std::optional<std::int64_t> newest = lastEventSerial_;
    for (const auto& recorded : history->recordedEvents()) {
        if (lastEventSerial_ && recorded.serial <= *lastEventSerial_)
            continue;
        newest = std::max(newest.value_or(recorded.serial), recorded.serial);
        const ChargeEvent& event = recorded.event;
        const QString what = event.kind == ChargeEventKind::chargingStarted ? QStringLiteral("Charging started")
            : event.lowPower ? QStringLiteral("Charging stopped (buffered discharge)")
                             : QStringLiteral("Charging stopped");
        VoltaroLogger::notice(QStringLiteral("%1 at %2 (limit %3%)")
                                  .arg(what, batteryLevelText(static_cast<double>(event.batteryLevel)))
                                  .arg(event.target),
            LogCategory::control);
    }
    lastEventSerial_ = newest;
}

} // namespace voltaro
