/*
 * Turns automation requests into changes of the charge control, checked before anything is
 * touched. Set-target, start and stop share changeLimit: it asks limitChangeRefusal, rewrites the
 * selected device's settings record, switches the charging scheduler off, saves, and has the
 * engine take a charge action. Power mode and buffered discharge follow a similar path with their
 * own checks. ensureEngineReady comes before all these changes, because it proves that the
 * engine's selected index fits the settings list, which later code indexes unchecked. The two
 * inAutomationFrame functions wrap an operation in the shared execution flag.
 */
#include "automation/voltaro_mcp_bridge.h"

#include "automation/automation_execution_state.h"
#include "automation/automation_orchestration.h"
#include "ble/ble_manager.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/events/control_event_handlers.h"
#include "engine/services/engine_commands_services.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/timer.h"

#include <cmath>

namespace voltaro {

namespace {

constexpr double kSliderMovedTimeout = 5.0;

// Marks the limit as just set by hand, as the limit slider does, for 5 s.
void setSliderMovedFlag(ControlEngine& engine)
{
    engine.sliderMoved = true;
    // A repeated call restarts the 5 s. With calls at 0 s and 3 s the flag falls at 8 s; left
    // running, the first timer would clear it at 5 s, only 2 s after the second change.
    if (engine.sliderMovedTimer)
        engine.sliderMovedTimer->invalidate();
    // The engine holds the timer and the timer holds this callback, so a strong pointer here would
    // keep the engine alive until the timer fired.
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    engine.sliderMovedTimer = Timer::scheduled(kSliderMovedTimeout, false, [weak] {
        if (auto e = weak.lock())
            e->sliderMoved = false;
    });
    consoleLine(QStringLiteral("ControlEngine: Slider moved flag set by MCP bridge (5 second timeout)"));
}

bool isLaptopDongle(const SettingsStruct& record)
{
    // Matches anywhere in the type and in either letter case, so "FFD6" and "x-ffd6" both count.
    return record.deviceType.toLower().contains(QLatin1String("ffd6"));
}

// Halves away from zero, like the platform's rounding of L / 5.
int roundToFive(int limit)
{
    // 42 / 5 = 8.4 gives 40 and 43 / 5 = 8.6 gives 45. An input from 0 to 100 stays in that range:
    // 98 becomes 100 and 2 becomes 0.
    return static_cast<int>(std::lround(static_cast<double>(limit) / 5.0)) * 5;
}

} // namespace

VoltaroMCPBridge& VoltaroMCPBridge::shared()
{
    return AppContext::current().get<VoltaroMCPBridge>();
}

Result<void> inAutomationFrame(const std::function<Result<void>()>& operation)
{
    AutomationExecutionState::shared().setMCPIntentExecutionState(true);
    Result<void> result = operation();
    // Reached for a failed result too, since errors come back as values; a refused operation must
    // not leave the flag set.
    scheduleMCPIntentExecutionReset();
    return result;
}

// The awaited form: the flag stays set across the operation's waits, and the delay before the
// reset counts from its end, not from its start.
Task<void> inAutomationFrame(Task<void> operation)
{
    AutomationExecutionState::shared().setMCPIntentExecutionState(true);
    Result<void> result = co_await std::move(operation);
    scheduleMCPIntentExecutionReset();
    co_return result;
}

// The order decides which error a caller sees when several apply: no engine, then no link, then no
// settings record. The returned pointer also keeps the engine alive for as long as the caller
// holds it.
Result<std::shared_ptr<ControlEngine>> VoltaroMCPBridge::ensureEngineReady()
{
    auto engine = AutomationOrchestration::shared().controlEngine();
    if (!engine)
        return MCPError::engineNotAvailable(QStringLiteral("ControlEngine is not running.")).toError();
    const auto peripheral = BLEManager::shared().blePeripheral.get();
    if (!peripheral || peripheral->state() != BlePeripheralState::connected)
        return MCPError::notConnected().toError();
    // After this check the index may be used on the settings list directly, as changeLimit,
    // setPowerMode and setDeviceBufferedDischargeMode do. An empty list fails for any index.
    const int index = engine->currentSelectedDevice;
    if (index < 0 || static_cast<std::size_t>(index) >= SettingsStore::shared().settings().size())
        return MCPError::settingsUnavailable().toError();
    return engine;
}

void VoltaroMCPBridge::postChargeLimitChangedExternally(int limit)
{
    // The limit is captured by value because the caller has returned by the time this runs.
    // Observers therefore hear of the change after the settings are saved and the charge action
    // has been requested.
    MainQueue::post([limit] {
        UserInfo info;
        info.set<int>(QStringLiteral("limit"), limit);
        NotificationCenter::shared().post(Notifications::chargeLimitChangedExternally, info);
    });
}

Result<int> VoltaroMCPBridge::setTargetChargePercentage(int limit)
{
    return changeLimit(LimitOperation::setTarget, limit, false, std::nullopt);
}

Result<void> VoltaroMCPBridge::startCharging()
{
    // Starting is a limit of 100 and stopping a limit of 0. The operation is passed along as well,
    // because it selects the checks, the extra record fields and the origin.
    const auto changed = changeLimit(LimitOperation::start, 100, false, std::nullopt);
    return changed.ok() ? Result<void>() : Result<void>(changed.error());
}

Result<void> VoltaroMCPBridge::stopCharging(bool allowBufferedDischargeMode, std::optional<QString> fleetStopDeviceID)
{
    const auto changed = changeLimit(LimitOperation::stop, 0, allowBufferedDischargeMode, fleetStopDeviceID);
    return changed.ok() ? Result<void>() : Result<void>(changed.error());
}

Result<std::shared_ptr<ControlEngine>> VoltaroMCPBridge::limitChangeRefusal(LimitOperation operation, int limit)
{
    auto ready = ensureEngineReady();
    if (!ready.ok())
        return ready.error();
    // Only a target comes from the caller; start and stop pass a fixed 100 and 0. As the engine
    // check runs first, 101 without a link is reported as notConnected, not as an invalid
    // percentage.
    if (operation == LimitOperation::setTarget && (limit < 0 || limit > 100))
        return MCPError::invalidChargePercentage(limit).toError();
    if (GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
        return MCPError::actionNotApplicable(
            QStringLiteral("Manual Switch is active. Turn it off in the app before changing the charge limit."))
            .toError();
    return ready;
}

Result<void> VoltaroMCPBridge::checkChargeLimit(int limit)
{
    // Goes through the same refusal as the real change, so the two answers cannot drift apart. A
    // limit of -1 takes the set-target path and is refused as out of range.
    const auto refused = limitChangeRefusal(limit == 0 ? LimitOperation::stop : LimitOperation::setTarget, limit);
    if (!refused.ok())
        return refused.error();
    return {};
}

// Every check comes before the first change, so a refused call changes nothing.
Result<int> VoltaroMCPBridge::changeLimit(LimitOperation operation, int limit, bool allowBufferedDischargeMode,
    const std::optional<QString>& fleetStopDeviceID)
{
    const auto ready = limitChangeRefusal(operation, limit);
    if (!ready.ok())
        return ready.error();
    // The reference stays valid because the shared pointer inside `ready` lives to the end of the
    // function.
    ControlEngine& engine = **ready;

    setSliderMovedFlag(engine);
    auto& store = SettingsStore::shared();
    const auto index = static_cast<std::size_t>(engine.currentSelectedDevice);
    // Start and stop need no rounding, as 100 and 0 are already steps of 5. From here on `limit`
    // is the rounded value, which is what gets stored, posted and returned: 43 is answered with
    // 45.
    if (operation == LimitOperation::setTarget && isLaptopDongle(store.settings()[index])) {
        const int given = limit;
        limit = roundToFive(limit);
        consoleLine(
            QStringLiteral("MCPBridge: Rounded charge limit from %1% to %2% for Laptop device").arg(given).arg(limit));
    }
    consoleLine(QStringLiteral("MCPBridge: Setting charge limit to %1% and disabling scheduler").arg(limit));

    // Only a stop touches the buffered discharge choice; start and set-target leave the stored one
    // alone.
    store.modify(index, [&](SettingsStruct& record) {
        if (operation == LimitOperation::stop)
            record.bufferedDischargeWhilePaused = allowBufferedDischargeMode;
        record.chargeLimit = limit;
        // Cleared for every operation and set again only by a stop, so a new target or a start
        // drops the id that an earlier fleet stop left behind.
        record.fleetStopDeviceID = std::nullopt;
        if (operation == LimitOperation::stop)
            record.fleetStopDeviceID = fleetStopDeviceID;
        record.chargingSchedulerEnabled = false;
    });
    engine.lastTargetLimitForPWMTTMON = -1;
    // The record alone is not enough: a scheduler object that is already running has its own
    // active and pending state, which is taken down before it is asked to check again. Without
    // one, the stored setting is all there is to change.
    if (const auto scheduler = EngineProcessState::shared().activeChargingScheduler) {
        scheduler->setSchedulerActive(false);
        scheduler->setSchedulerPending(false);
        scheduler->setSchedulerStoppedForcefully(true);
        scheduler->checkScheduler(false);
    }
    store.saveSettings(store.settings());
    // Read back from the store, not from the arguments, so the log shows what the record really
    // holds.
    const SettingsStruct& saved = store.settings()[index];
    consoleLine(QStringLiteral("MCPBridge: Settings saved - chargeLimit: %1%, schedulerEnabled: %2")
                    .arg(saved.chargeLimit)
                    .arg(saved.chargingSchedulerEnabled ? QStringLiteral("true") : QStringLiteral("false")));
    postChargeLimitChangedExternally(limit);

    // The text goes to the hardware mode call and the enum value to the charge action; both are
    // picked here so that they name the same operation.
    const auto [originText, origin] = [&]() -> std::pair<QString, ChargeActionOrigin> {
        switch (operation) {
        case LimitOperation::start:
            return {QStringLiteral("mcpStartCharging"), ChargeActionOrigin::mcpStartCharging};
        case LimitOperation::stop:
            return {QStringLiteral("mcpStopCharging"), ChargeActionOrigin::mcpStopCharging};
        case LimitOperation::setTarget:
            break;
        }
        return {QStringLiteral("mcpSetTargetPercentage"), ChargeActionOrigin::mcpSetTargetPercentage};
    }();
    disableHardwareModeIfActive(engine, originText);
    engine.executeChargeAction(origin, ChargeActionContext::defaultContext());
    return limit;
}

Result<VoltaroMCPBridge::PowerModeChange> VoltaroMCPBridge::setPowerMode(MCPPowerMode mode)
{
    // Unlike a limit change, the power mode is not refused while the manual switch is active, so
    // this calls ensureEngineReady directly and not limitChangeRefusal.
    const auto ready = ensureEngineReady();
    if (!ready.ok())
        return ready.error();
    ControlEngine& engine = **ready;
    auto& store = SettingsStore::shared();
    const auto index = static_cast<std::size_t>(engine.currentSelectedDevice);
    // A supply seen giving USB-PD to this dongle still is one while a new engine asks it again.
    const bool pdSupply = GlobalVoltaroState::shared().isPdSupply.get()
        || (engine.lastConnectedPeripheralUUID
            && EngineProcessState::shared().pdSupplySeenOn == engine.lastConnectedPeripheralUUID);
    // basic5V passes without any supply check. fullPD or halfPD without a PD supply needs both a
    // PD-capable record and paused charging; either sign of a pause is enough.
    if (!pdSupply && mode != MCPPowerMode::basic5V) {
        // Without a USB-PD supply a PD mode is only kept for later, while charging is paused.
        const bool paused = engine.chargingIntentionallyPaused.get()
            || EngineProcessState::shared().lastCommandedPowerState == PowerState::discharging;
        if (!(store.settings()[index].hasPowerDeliveryCapability && paused))
            return MCPError::actionNotApplicable(
                QStringLiteral("PD supply not detected. %1 mode cannot be applied.").arg(mcpPowerModeCaseName(mode)))
                .toError();
    }
    store.modify(index, [&](SettingsStruct& record) { record.powerDeliveryMode = mcpPowerModeCode(mode); });
    // The engine keeps the mode while the user's switch holds the output, as it does for the
    // window's own choice of mode; the charge decision applies it once the switch hands back.
    const bool held = GlobalVoltaroState::shared().manualSwitchModeEnabled.get();
    // The new mode is not an argument of this call, so the record has to be changed before it.
    CommandLayerServices::shared().applyStoredPowerMode(engine, false);
    store.saveSettings(store.settings());
    return held ? PowerModeChange::keptForManualSwitch : PowerModeChange::applied;
}

Result<void> VoltaroMCPBridge::setDeviceBufferedDischargeMode(bool enable)
{
    const auto ready = ensureEngineReady();
    if (!ready.ok())
        return ready.error();
    ControlEngine& engine = **ready;
    // Only switching on needs the capability. Switching off is accepted on any device, so a stored
    // true can always be cleared.
    if (enable && !engine.deviceHasPDCapability())
        return MCPError::actionNotApplicable(
            QStringLiteral("Buffered discharge mode requires a PD-capable device (Voltaro for Notebooks). This "
                           "device does not support Power Delivery."))
            .toError();
    auto& store = SettingsStore::shared();
    const auto index = static_cast<std::size_t>(engine.currentSelectedDevice);
    store.modify(index, [&](SettingsStruct& record) { record.bufferedDischargeWhilePaused = enable; });
    engine.executeChargeAction(ChargeActionOrigin::mcpSetBufferedDischargeMode, ChargeActionContext::defaultContext());
    store.saveSettings(store.settings());
    return {};
}

Result<void> VoltaroMCPBridge::forceTakeChargeAction(ChargeActionOrigin origin)
{
    // The lambda runs before inAutomationFrame returns, so capturing `origin` by reference is
    // sound. The engine check sits inside the frame, so a refusal sets the flag and schedules its
    // reset too.
    return inAutomationFrame([&]() -> Result<void> {
        const auto ready = ensureEngineReady();
        if (!ready.ok())
            return ready.error();
        (*ready)->executeChargeAction(origin, ChargeActionContext::defaultContext());
        return {};
    });
}

Result<void> VoltaroMCPBridge::triggerSchedulerCheck()
{
    return inAutomationFrame([&]() -> Result<void> {
        const auto ready = ensureEngineReady();
        if (!ready.ok())
            return ready.error();
        // Having no active scheduler is not an error: nothing is checked and the call succeeds.
        if (const auto scheduler = EngineProcessState::shared().activeChargingScheduler)
            scheduler->checkScheduler(false);
        return {};
    });
}

} // namespace voltaro
