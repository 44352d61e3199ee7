/*
 * Answers the popup's questions from the application's shared objects and passes its commands on
 * to them. The class keeps no state: each call looks the objects up again, so a replaced engine is
 * seen at the next call. Reads that need the engine fall back to 0, false or nullopt without one.
 */
#include "ui/history/power_popup_services.h"

#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "ble/ble_message_sender.h"
#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/desktop_charging_card.h"
#include "engine/services/engine_commands_services.h"

namespace voltaro {

namespace {

// Gives a borrowed pointer, null when there is no engine; callers test it and use it only within
// the call.
ControlEngine* engine()
{
    return MainEngineService::shared().engine.get();
}

} // namespace

const std::vector<SettingsStruct>& AppPowerPopupServices::settings() const
{
    return SettingsStore::shared().settings();
}

int AppPowerPopupServices::selectedDeviceIndex() const
{
    auto* e = engine();
    return e ? e->currentSelectedDevice : 0;
}

bool AppPowerPopupServices::isPdSupply() const
{
    return GlobalVoltaroState::shared().isPdSupply.get();
}

bool AppPowerPopupServices::lastPowerStateDischarging() const
{
    return GlobalVoltaroState::shared().lastPowerState.get() == PowerState::discharging;
}

Subscription AppPowerPopupServices::observeVoltaroState(std::function<void()> changed)
{
    return GlobalVoltaroState::shared().subscribeToChanges(std::move(changed));
}

bool AppPowerPopupServices::hasEngine() const
{
    return engine() != nullptr;
}

bool AppPowerPopupServices::engineRunning() const
{
    auto* e = engine();
    return e && e->controlEngineRunning.get();
}

bool AppPowerPopupServices::chargingIntentionallyPaused() const
{
    auto* e = engine();
    return e && e->chargingIntentionallyPaused.get();
}

// Read from the process state, not from the engine, so it has an answer without one. It is the
// last state commanded, while lastPowerStateDischarging gives the one held in the shared dongle
// flags.
bool AppPowerPopupServices::lastCommandedDischarging() const
{
    return EngineProcessState::shared().lastCommandedPowerState == PowerState::discharging;
}

std::optional<int> AppPowerPopupServices::lastAppliedPowerMode() const
{
    auto* e = engine();
    // nullopt covers two cases: no engine, or an engine that has not applied a mode yet.
    if (!e || !e->lastAppliedPowerMode.get())
        return std::nullopt;
    return static_cast<int>(*e->lastAppliedPowerMode.get());
}

std::optional<USBPowerReading> AppPowerPopupServices::currentPowerSample(Date now) const
{
    auto* e = engine();
    if (!e)
        return std::nullopt;
    return DesktopChargingCard::currentFleetPowerSample(*e, now);
}

void AppPowerPopupServices::applyStoredPowerMode()
{
    if (auto* e = engine())
        CommandLayerServices::shared().applyStoredPowerMode(*e, false);
}

bool AppPowerPopupServices::linkConnected() const
{
    return BLEManager::shared().isPeripheralConnected();
}

void AppPowerPopupServices::enqueueAtFront(const QString& command)
{
    if (auto sender = BLEManager::shared().messageSender)
        sender->enqueueMessage(command, true);
}

bool AppPowerPopupServices::hostBatteryCharging()
{
    auto& battery = BatteryManager::shared();
    if (battery.cacheAge() >= BatteryManager::cacheDuration)
        battery.updateCachedValues();
    return battery.cachedIsCharging();
}

void AppPowerPopupServices::savePowerDeliveryMode(int index, int rawValue)
{
    auto& store = SettingsStore::shared();
    // A copy, so the store sees the change only when setSettings hands the whole array back.
    SettingsArray records = store.settings();
    // With three records, 0 to 2 pass; -1 or 3 leaves the store untouched and saves nothing.
    if (index < 0 || index >= static_cast<int>(records.size()))
        return;
    records[static_cast<std::size_t>(index)].powerDeliveryMode = rawValue;
    store.setSettings(records);
    // Saves what the store holds after the update, not the local copy.
    store.saveSettings(store.settings());
}

} // namespace voltaro
