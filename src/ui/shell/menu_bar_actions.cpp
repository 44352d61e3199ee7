/*
 * Builds the contents of a status menu as a variant map and carries out what is chosen from it. It
 * reads the engine, Bluetooth, battery and settings objects of the current application context,
 * and reaches the updater and the window through the hooks in `sources_`. A charge limit is
 * offered only while one link passes a chain of checks; otherwise a line of text says why not.
 * snapshot() has to run before setChargeLimit(), because it issues the one-time token that the
 * latter demands.
 */
#include "ui/shell/menu_bar_actions.h"

#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/firmware_update_state.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"
#include "ui/shell/shell_state.h"

namespace voltaro {

namespace {

// Null unless the service is registered, its engine exists and that engine reports itself running,
// so callers need a single null check for all three.
std::shared_ptr<ControlEngine> runningEngine()
{
    auto* service = AppContext::current().find<MainEngineService>();
    if (!service || !service->engine || !service->engine->controlEngineRunning.get())
        return nullptr;
    return service->engine;
}

std::shared_ptr<BlePeripheral> connectedPeripheral()
{
    auto* ble = AppContext::current().find<BLEManager>();
    if (!ble)
        return nullptr;
    auto peripheral = ble->blePeripheral.get();
    if (!peripheral || peripheral->state() != BlePeripheralState::connected)
        return nullptr;
    return peripheral;
}

// Charging is tested first, so it wins over the external power reading. That reading can also be
// unknown, neither true nor false, and then falls through to the last text.
QString powerText()
{
    auto* battery = AppContext::current().find<BatteryManager>();
    if (!battery)
        return QStringLiteral("Power source unavailable");
    if (battery->isCharging())
        return QStringLiteral("Charging");
    const auto external = battery->hostExternalPower();
    if (external == true)
        return QStringLiteral("On external power");
    if (external == false)
        return QStringLiteral("On battery");
    return QStringLiteral("Power source unavailable");
}

} // namespace

// Either sign of a firmware update is enough, so the menu withholds the limit even when just one
// of the two has been raised.
bool MenuBarActions::updateRunning() const
{
    return FirmwareUpdateState::inProgress() || flag(sources_.firmwareUpdateInProgress);
}

MenuBarActions& MenuBarActions::shared()
{
    return AppContext::current().get<MenuBarActions>();
}

// Both ends count as valid: 0 and 100 give a percentage, while 101 or the -1 that snapshot()
// passes without a battery manager gives the unavailable text.
QString MenuBarActions::batteryText(int level)
{
    if (level >= 0 && level <= 100)
        return QStringLiteral("Battery %1%").arg(level);
    return QStringLiteral("Battery level unavailable");
}

// Yields a link only if every check passes. It is evaluated twice for one change of limit: when
// the menu is built and again when the choice arrives.
std::optional<MenuBarActions::ChargeLimitLink> MenuBarActions::currentChargeLimitLink() const
{
    const auto engine = runningEngine();
    if (!engine)
        return std::nullopt;
    const auto peripheral = connectedPeripheral();
    auto* ble = AppContext::current().find<BLEManager>();
    if (!peripheral || !ble || ble->intentionalDisconnect || ble->connectionInProgress)
        return std::nullopt;
    const auto& settings = SettingsStore::shared().settings();
    const int profile = engine->currentSelectedDevice;
    // The range check must precede the indexing: with two records, profile 2 stops here. The
    // address comparison then ensures that the limit shown belongs to the connected device and not
    // to another stored profile.
    if (profile < 0 || static_cast<std::size_t>(profile) >= settings.size()
        || settings[static_cast<std::size_t>(profile)].deviceAddress != peripheral->identifier())
        return std::nullopt;
    if (GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
        return std::nullopt;
    if (updateRunning() || flag(sources_.updaterRestarting))
        return std::nullopt;
    if (flag(sources_.isSliderDragging) || flag(sources_.limitEditPending))
        return std::nullopt;
    return ChargeLimitLink {peripheral->identifier(), ble->connectionGeneration, engine->serial(), profile};
}

// Meant for when there is no link. An update outranks a disconnection, since it is tested first;
// causes without a text of their own, such as a profile whose address does not match, end in the
// last line.
QString MenuBarActions::menuBarDetailText() const
{
    if (updateRunning() || flag(sources_.updaterRestarting))
        return QStringLiteral("Update in progress");
    if (!runningEngine() || !connectedPeripheral())
        return QStringLiteral("Voltaro disconnected");
    if (GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
        return QStringLiteral("Manual Switch is active");
    if (flag(sources_.isSliderDragging) || flag(sources_.limitEditPending))
        return QStringLiteral("Charge limit edit in progress");
    return QStringLiteral("Connecting to Voltaro…");
}

QVariantMap MenuBarActions::snapshot()
{
    QVariantMap map;
    auto* battery = AppContext::current().find<BatteryManager>();
    const int level = battery ? battery->batteryLevel() : -1;
    map.insert(QStringLiteral("status"), batteryText(level) + QStringLiteral(" · ") + powerText());
    if (const auto link = currentChargeLimitLink()) {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Only the newest token is kept, so building another snapshot makes the one handed out
        // before it useless.
        lastLimitSnapshot_ = std::make_pair(token, *link);
        const auto& record = SettingsStore::shared().settings()[static_cast<std::size_t>(link->profile)];
        map.insert(QStringLiteral("limit"), static_cast<int>(record.chargeLimit));
        map.insert(QStringLiteral("limitSnapshot"), token);
    } else {
        // Without a link no earlier token may stay valid, or a menu built before could still
        // change the limit.
        lastLimitSnapshot_.reset();
        map.insert(QStringLiteral("detail"), menuBarDetailText());
    }
    if (flag(sources_.updaterAvailable)) {
        map.insert(QStringLiteral("updateAction"), sources_.updaterMenuTitle ? sources_.updaterMenuTitle() : QString());
        if (sources_.updaterStatusText)
            if (const auto status = sources_.updaterStatusText())
                map.insert(QStringLiteral("updateStatus"), *status);
        // During an updater restart the entry stays in the menu but is disabled.
        map.insert(QStringLiteral("updateActionEnabled"), !flag(sources_.updaterRestarting));
        map.insert(QStringLiteral("releaseNotes"), flag(sources_.updaterHasReleaseNotes));
    }
    return map;
}

void MenuBarActions::setChargeLimit(int limit, const QString& token)
{
    if (!lastLimitSnapshot_ || lastLimitSnapshot_->first != token)
        return;
    const ChargeLimitLink offered = lastLimitSnapshot_->second;
    lastLimitSnapshot_.reset(); // a token is accepted once
    // The state may have moved on since the menu was built, so the link is worked out afresh and
    // has to equal the offered one; a choice made for an earlier link is dropped silently.
    const auto current = currentChargeLimitLink();
    if (!current || *current != offered)
        return;
    if (sources_.applyMenuChargeLimit)
        sources_.applyMenuChargeLimit(limit);
}

void MenuBarActions::openDestination(const QString& id)
{
    const auto destination = menuDestinationFromId(id);
    if (!destination)
        return;
    // Stored ahead of both paths below, so the destination is already in place when the
    // notification goes out or a new window opens.
    ShellState::shared().requestMenuDestination(*destination);
    if (sources_.raiseWindow && sources_.raiseWindow()) {
        NotificationCenter::shared().post(Notifications::menuDestinationRequested);
        return;
    }
    // No window: a new one finds the place waiting when its main view appears.
    if (sources_.openWindow)
        sources_.openWindow();
}

void MenuBarActions::checkForUpdates()
{
    if (sources_.checkForUpdates)
        sources_.checkForUpdates();
}

void MenuBarActions::showReleaseNotes()
{
    if (sources_.showReleaseNotes)
        sources_.showReleaseNotes();
}

} // namespace voltaro
