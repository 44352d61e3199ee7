// The bridge's read-only questions about the dongle and the charge.
#include "automation/automation_orchestration.h"
#include "automation/voltaro_mcp_bridge.h"
#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/charging_status_texts.h"
#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/battery_floor.h"
#include "platform/runtime/clock.h"

#include <nlohmann/json.hpp>

namespace voltaro {

namespace {

constexpr std::int64_t kDefaultBaseWindow = 28800;
constexpr std::int64_t kLongestBaseWindow = 86400;

// What the queries read, taken in one go on the main thread.
struct View {
    std::shared_ptr<BlePeripheral> peripheral;
    std::shared_ptr<ControlEngine> engine;
    const SettingsStruct* record = nullptr; // at the engine's index, when that is valid

    bool connected() const { return peripheral && peripheral->state() == BlePeripheralState::connected; }
    bool engineRunning() const { return engine && engine->controlEngineRunning.get(); }
};

View currentView()
{
    View view;
    view.peripheral = BLEManager::shared().blePeripheral.get();
    view.engine = AutomationOrchestration::shared().controlEngine();
    if (view.engine) {
        const int index = view.engine->currentSelectedDevice;
        const auto& settings = SettingsStore::shared().settings();
        if (index >= 0 && static_cast<std::size_t>(index) < settings.size())
            view.record = &settings[static_cast<std::size_t>(index)];
    }
    return view;
}

// Whole seconds until the next schedule (negative once it has passed), or none.
std::optional<std::int64_t> secondsUntilNextSchedule(const EngineScheduler& scheduler)
{
    const auto next = scheduler.findNextSchedule(false, 0, true);
    if (!next)
        return std::nullopt;
    return static_cast<std::int64_t>(next->timeIntervalSince(Clock::now()));
}

// The next schedule lies within the base-enforcement window of the scheduler's device.
bool inBaseWindow(const EngineScheduler& scheduler, const View& view)
{
    const auto until = secondsUntilNextSchedule(scheduler);
    if (!until)
        return false;
    // The scheduler serves the running engine; its device is that engine's.
    const int index = view.engine ? std::max(view.engine->currentSelectedDevice, 0) : 0;
    const auto& settings = SettingsStore::shared().settings();
    std::int64_t window = kDefaultBaseWindow;
    if (static_cast<std::size_t>(index) < settings.size()) {
        window = settings[static_cast<std::size_t>(index)].schedulerBaseEnforcementWindow;
        if (window > kLongestBaseWindow - 1)
            window = kLongestBaseWindow;
        else if (window < 1)
            window = kDefaultBaseWindow;
    }
    return *until >= 1 && *until <= window;
}

std::int64_t timeUntilNext(const EngineScheduler& scheduler)
{
    const auto until = secondsUntilNextSchedule(scheduler);
    return until && *until > 0 ? *until : 0;
}

nlohmann::ordered_json schedulerObject(const EngineScheduler& scheduler, const View& view, bool withStoppedForcefully)
{
    nlohmann::ordered_json object;
    object["active"] = scheduler.schedulerActive();
    object["pending"] = scheduler.schedulerPending();
    if (withStoppedForcefully)
        object["stoppedForcefully"] = scheduler.schedulerStoppedForcefully();
    object["baseLevel"] = scheduler.schedulerBaseLevel();
    object["topupLevel"] = scheduler.schedulerTopupLevel();
    object["inBaseWindow"] = inBaseWindow(scheduler, view);
    object["timeUntilNext"] = timeUntilNext(scheduler);
    return object;
}

QString serialise(const nlohmann::ordered_json& object, int indent)
{
    try {
        return QString::fromStdString(object.dump(indent));
    } catch (const nlohmann::json::exception&) {
        return QStringLiteral("{}");
    }
}

} // namespace

int VoltaroMCPBridge::batteryLevel()
{
    return BatteryManager::shared().batteryLevel();
}

bool VoltaroMCPBridge::isConnected()
{
    return currentView().connected();
}

std::optional<QUuid> VoltaroMCPBridge::connectedDeviceIdentifier()
{
    const View view = currentView();
    if (view.engineRunning() && view.record)
        return view.record->deviceAddress;
    if (view.peripheral)
        return view.peripheral->identifier();
    return std::nullopt;
}

std::optional<MCPPowerMode> VoltaroMCPBridge::powerMode()
{
    const View view = currentView();
    if (view.engineRunning() && view.record)
        return mcpPowerModeFromCode(view.record->powerDeliveryMode.value());
    return std::nullopt;
}

std::optional<bool> VoltaroMCPBridge::bufferedDischargeMode()
{
    const View view = currentView();
    if (view.engineRunning() && view.record)
        return view.record->bufferedDischargeWhilePaused;
    if (view.connected()) {
        for (const SettingsStruct& record : SettingsStore::shared().settings())
            if (record.deviceAddress && *record.deviceAddress == view.peripheral->identifier())
                return record.bufferedDischargeWhilePaused;
    }
    return std::nullopt;
}

QString VoltaroMCPBridge::chargingStatusText()
{
    const View view = currentView();
    auto& orchestration = AutomationOrchestration::shared();
    if (view.connected()) {
        if (!view.engineRunning())
            return orchestration.deviceCheckerRunning() ? QStringLiteral("Connected (Verifying physical connection...)")
                                                        : QStringLiteral("Connected (Initializing...)");
        if (!view.record)
            return QStringLiteral("Connected (Error: Settings unavailable)");
        // The floor holds the output on against the limit or mode: say so, not the limit.
        if (BatteryFloor::shared().holdsPowerOn())
            return BatteryFloor::statusText();
        // Next in the order, the user's switch holds the output: said, not a pause or a charge of ours.
        const auto& flags = GlobalVoltaroState::shared();
        if (flags.manualSwitchModeEnabled.get()) {
            QString detail = ChargingStatusTexts::manualSwitchDetail(flags.manualSwitchPowerOn.get());
            detail[0] = detail[0].toLower();
            return ChargingStatusTexts::manualSwitchTitle(flags.manualSwitchPowerOn.get()) + QStringLiteral(" (")
                + detail + QLatin1Char(')');
        }
        const bool paused = view.engine->chargingIntentionallyPaused.get();
        const QString pause = view.record->bufferedDischargeWhilePaused ? QStringLiteral("Buffered Discharge")
                                                                        : QStringLiteral("Standard Pause");
        // Right after a pause is commanded the battery still reads as charging for a moment: the
        // pause is under way, not a charge to the limit.
        if (BatteryManager::shared().isCharging() && paused)
            return QStringLiteral("Pausing (by Voltaro - %1)").arg(pause);
        if (BatteryManager::shared().isCharging()) {
            const auto& scheduler = EngineProcessState::shared().activeChargingScheduler;
            const std::int64_t target = scheduler && scheduler->schedulerActive() ? scheduler->schedulerTopupLevel()
                                                                                  : view.record->chargeLimit;
            // On the adapter is not charging: the battery's own word says whether it charges (a 5 V
            // hold, an adapter too weak for the load), as the window's status does.
            if (BatteryManager::shared().hostBatteryChargingState() == false)
                return QStringLiteral("%1 (to %2%)").arg(ChargingStatusTexts::waitingForCharging).arg(target);
            return QStringLiteral("Charging (to %1%)").arg(target);
        }
        if (paused)
            return QStringLiteral("Paused (by Voltaro - %1)").arg(pause);
        return QStringLiteral("Idle (Not Charging)");
    }
    if (orchestration.scannerSessionRunning())
        return QStringLiteral("Scanning for devices");
    if (orchestration.deviceCheckerRunning())
        return QStringLiteral("Verifying device...");
    if (view.peripheral && view.peripheral->state() == BlePeripheralState::connecting)
        return QStringLiteral("Connecting...");
    return QStringLiteral("Disconnected");
}

QString VoltaroMCPBridge::deviceStatusJSON()
{
    const View view = currentView();
    nlohmann::ordered_json object;
    object["connected"] = view.connected();
    object["chargingStatus"] = chargingStatusText().toStdString();
    object["batteryLevel"] = BatteryManager::shared().batteryLevel();
    object["isCharging"] = BatteryManager::shared().isCharging();
    if (view.engine && view.record) {
        object["deviceIndex"] = view.engine->currentSelectedDevice;
        object["chargeLimit"] = view.record->chargeLimit;
        object["schedulerEnabled"] = view.record->chargingSchedulerEnabled;
        object["bufferedDischargeWhilePaused"] = view.record->bufferedDischargeWhilePaused;
        object["powerDeliveryMode"] = view.record->powerDeliveryMode.value();
        object["chargingIntentionallyPaused"] = view.engine->chargingIntentionallyPaused.get();
        object["lastPowerState"] = powerStateName(GlobalVoltaroState::shared().lastPowerState.get()).toStdString();
    }
    if (const auto& scheduler = EngineProcessState::shared().activeChargingScheduler)
        object["scheduler"] = schedulerObject(*scheduler, view, true);
    return serialise(object, 2);
}

QString VoltaroMCPBridge::schedulerStatusJSON()
{
    const auto& scheduler = EngineProcessState::shared().activeChargingScheduler;
    if (!scheduler)
        return QStringLiteral("{\"available\":false}");
    nlohmann::ordered_json object;
    object["available"] = true;
    const nlohmann::ordered_json fields = schedulerObject(*scheduler, currentView(), false);
    for (const auto& [key, value] : fields.items())
        object[key] = value;
    return serialise(object, -1);
}

} // namespace voltaro
