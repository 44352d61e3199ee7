/*
 * Gives the scheduler its view of the battery, the Bluetooth link, the firmware update and the
 * engine, read from process-wide objects at each call. Nothing is kept between calls, so two
 * answers may belong to different moments. Questions about the connection service's engine go to
 * the orchestration first and have no value while it holds none.
 */
#include "app/scheduler_host_services.h"

#include "battery/battery_manager.h"
#include "battery/connection_orchestration.h"
#include "ble/ble_manager.h"
#include "common/firmware_update_state.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

int SchedulerHostServices::batteryLevel()
{
    return BatteryManager::shared().batteryLevel();
}

std::optional<int> SchedulerHostServices::latestBatteryLevel()
{
    return BatteryManager::shared().latestBatteryLevel();
}

bool SchedulerHostServices::firmwareUpdateInProgress() const
{
    return FirmwareUpdateState::inProgress();
}

bool SchedulerHostServices::isCharging()
{
    (void)BatteryManager::shared().batteryLevel(); // refreshes a stale cache
    // Read after the level, whose result is dropped; in the other order the flag could come from
    // an old reading.
    return BatteryManager::shared().cachedIsCharging();
}

SchedulerHost::DongleLink SchedulerHostServices::dongleLink() const
{
    DongleLink link;
    const auto* manager = AppContext::current().find<BLEManager>();
    // Without a BLEManager in the current context the link is returned with its default fields.
    if (!manager)
        return link;
    link.connected = manager->isPeripheralConnected();
    // The identifier depends on the peripheral being set, not on `connected`.
    if (const auto& peripheral = manager->blePeripheral.get())
        link.identifier = peripheral->identifier();
    link.connectionInProgress = manager->connectionInProgress;
    link.intentionalDisconnect = manager->intentionalDisconnect;
    link.connectionGeneration = manager->connectionGeneration;
    return link;
}

// The orchestration's engine is the newest one: the orchestration builds each engine it holds.
std::optional<std::uint64_t> SchedulerHostServices::connectionServiceEngineSerial() const
{
    // The newest engine counts only while the orchestration holds one; otherwise an engine run
    // outside it could be reported as the service's.
    if (!ConnectionOrchestration::current().controlEngine())
        return std::nullopt;
    // The process state holds the engine weakly, so it may already have ended.
    auto engine = EngineProcessState::shared().currentControlEngine.lock();
    if (!engine)
        return std::nullopt;
    return engine->serial();
}

std::optional<int> SchedulerHostServices::connectionServiceSelectedDevice() const
{
    if (auto engine = ConnectionOrchestration::current().controlEngine())
        return engine->currentSelectedDevice;
    return std::nullopt;
}

bool SchedulerHostServices::isHardwareLimiterActive() const
{
    return EngineProcessState::shared().hardwareModeActive;
}

} // namespace voltaro
