/*
 * Gathers one snapshot of the engine, the link, the device capabilities and the host battery per
 * call, leaving WorldState's defaults where the service, engine or peripheral is absent. A state
 * installed for a test replaces that snapshot and hides the live engine. selectedRecord() takes
 * its index from the snapshot but its records from the live settings store, and
 * hostChargingOrFull() asks the power source directly.
 */
#include "ui/control/cards/card_world.h"

#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "ble/scanner_session.h"
#include "common/global_helpers.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "platform/power/power_source_provider.h"
#include "platform/runtime/app_context.h"
#include "verify/voltaro_device_checker.h"

namespace voltaro::CardWorld {

namespace {

std::optional<WorldState>& installed()
{
    static std::optional<WorldState> state;
    return state;
}

MainEngineService* service()
{
    return AppContext::current().find<MainEngineService>();
}

} // namespace

void setWorldForTesting(std::optional<WorldState> state)
{
    installed() = std::move(state);
}

ControlEngine* engine()
{
    // Holds even if the installed state has hasEngine set, so code under test gets no live engine
    // to act on.
    if (installed())
        return nullptr;
    auto* s = service();
    return s ? s->engine.get() : nullptr;
}

WorldState world()
{
    if (installed())
        return *installed();
    WorldState w;
    auto* s = service();
    if (s) {
        if (const auto& e = s->engine) {
            w.hasEngine = true;
            w.engineRunning = e->controlEngineRunning.get();
            w.selectedIndex = e->currentSelectedDevice;
            w.engineSerial = e->serial();
        }
        w.manualConnectionPending = s->isManualConnectionPending;
        w.deviceCheckerRunning = s->deviceChecker && s->deviceChecker->isRunning();
        w.scannerSessionRunning = s->scannerSession && s->scannerSession->isRunning;
    }
    auto& ble = BLEManager::shared();
    if (const auto& peripheral = ble.blePeripheral.get()) {
        w.peripheralConnected = peripheral->state() == BlePeripheralState::connected;
        // Filled for a peripheral in another state too; peripheralConnected tells whether the link
        // is up.
        w.peripheralIdentifier = peripheral->identifier();
    }
    w.connectionGeneration = ble.connectionGeneration;
    w.connectionInProgress = ble.connectionInProgress;
    w.capabilities = deviceCapabilities();
    auto& battery = BatteryManager::shared();
    // The refresh comes before both reads, so charging state and level are not taken from a cache
    // already due for renewal.
    if (battery.cacheAge() >= BatteryManager::cacheDuration)
        battery.updateCachedValues();
    w.hostCharging = battery.cachedIsCharging();
    w.hostBatteryLevel = battery.cachedBatteryLevel();
    return w;
}

std::optional<SettingsStruct> selectedRecord()
{
    const int index = world().selectedIndex;
    const auto& settings = SettingsStore::shared().settings();
    // With three records, 0 to 2 give a record, while -1 and 3 give none. A live world without an
    // engine has index 0 and so yields the first record, if there is one.
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return std::nullopt;
    // The caller gets a copy; changing it does not change the store.
    return settings[static_cast<std::size_t>(index)];
}

bool hostChargingOrFull()
{
    const auto state = PowerSourceProvider::shared().deviceBatteryState();
    return state == DeviceBatteryState::charging || state == DeviceBatteryState::full;
}

} // namespace voltaro::CardWorld
