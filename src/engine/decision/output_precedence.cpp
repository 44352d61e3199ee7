/*
 * Turns the engine's state into one claim on the dongle's output: who decides it, and whether it
 * should be on. The engine overload gathers the figures and hands them to the pure overload, which
 * takes the first one that applies. Supervision code then asks supervisionMayRestorePower, which
 * reads that claim. Nothing here sends a command or changes state, so the answer holds only for
 * the moment of the call.
 */
#include "engine/decision/output_precedence.h"

#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/battery_floor.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_scheduler.h"

namespace voltaro {

const char* outputAuthorityName(OutputAuthority authority)
{
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added authority that has no text here.
    switch (authority) {
    case OutputAuthority::batteryFloor:
        return "the battery floor";
    case OutputAuthority::userSwitch:
        return "the user's switch";
    case OutputAuthority::stop:
        return "a stop";
    case OutputAuthority::scheduler:
        return "the scheduler";
    case OutputAuthority::chargeDecision:
        break;
    }
    return "the charge decision";
}

// The order of the tests is the ranking itself, so moving one changes who wins. For example, with
// floorHolds and stopped both set, the claim is the battery floor with the output on.
OutputClaim outputPrecedence(const OutputPrecedenceInputs& in)
{
    if (in.floorHolds)
        return {OutputAuthority::batteryFloor, true};
    // Tested ahead of the manual switch: with both set the claim carries no wanted position, even
    // if the switch is on.
    if (in.hardwareLimiter)
        return {OutputAuthority::userSwitch, std::nullopt};
    if (in.manualSwitch)
        return {OutputAuthority::userSwitch, in.manualSwitchOn};
    if (in.stopped)
        return {OutputAuthority::stop, false};
    // Comes before schedulerCharges, so when both flags are set the claim is off.
    if (in.schedulerHoldsOff)
        return {OutputAuthority::scheduler, false};
    if (in.schedulerCharges)
        return {OutputAuthority::scheduler, true};
    return {OutputAuthority::chargeDecision, in.decisionCharges};
}

OutputPrecedenceInputs outputPrecedenceInputs(const ControlEngine& engine)
{
    OutputPrecedenceInputs in;
    const int level = engine.batteryEngine ? engine.batteryEngine->cachedBatteryLevel() : -1;
    // The level is -1 without a battery engine. The check for zero or more keeps that unknown
    // value from passing as a level under the floor.
    in.floorHolds = BatteryFloor::shared().belowFloor() || (level >= 0 && level <= BatteryFloor::kFloorLevel);
    const auto& flags = GlobalVoltaroState::shared();
    in.manualSwitch = flags.manualSwitchModeEnabled.get();
    in.manualSwitchOn = flags.manualSwitchPowerOn.get();
    in.hardwareLimiter = EngineProcessState::shared().hardwareModeActive;
    in.decisionCharges = engine.lastDesiredChargingState.get();
    // Without a valid selection the index below would be out of range. The floor, switch, limiter
    // and decision are already filled in by then; the stop and scheduler flags keep their default
    // of false.
    if (!engine.hasValidSelectedDevice())
        return in;
    const SettingsStruct& record
        = SettingsStore::shared().settings()[static_cast<std::size_t>(engine.currentSelectedDevice)];
    in.stopped = record.chargeLimit <= 0 || record.fleetStopDeviceID.has_value();
    const auto& scheduler = EngineProcessState::shared().activeChargingScheduler;
    if (!scheduler || !record.chargingSchedulerEnabled || scheduler->schedulerStoppedForcefully())
        return in;
    // Held at the top-up's own level, the top-up has begun: its time-off is behind it.
    const int topUp = scheduler->nextTopUpLevel();
    const bool atTopUp
        = scheduler->schedulerActive() && scheduler->currentPhase() == EngineScheduler::SchedulerPhase::chargeToTopup;
    in.schedulerHoldsOff = !atTopUp && scheduler->secondsUntilTopUpStart() > 0 && topUp > 0;
    // Being in a charging phase is not enough: the last charge decision must also want charging.
    // If it does not, the claim falls through to the charge decision with the output off.
    in.schedulerCharges = scheduler->schedulerActive() && engine.lastDesiredChargingState.get()
        && (atTopUp || scheduler->currentPhase() == EngineScheduler::SchedulerPhase::chargeToBase);
    return in;
}

OutputClaim outputPrecedence(const ControlEngine& engine)
{
    return outputPrecedence(outputPrecedenceInputs(engine));
}

bool supervisionMayRestorePower(const ControlEngine& engine)
{
    const OutputClaim claim = outputPrecedence(engine);
    switch (claim.authority) {
    case OutputAuthority::userSwitch:
        // The manual switch set on wants power, as the user chose it; set off, or the dongle's own
        // limiter (which decides by itself), nothing is restored against it.
        return claim.outputOn == std::optional<bool>(true);
    case OutputAuthority::stop:
        return false;
    // The wanted output is not consulted for these, so a scheduler time-off that claims the output
    // off still yields true.
    case OutputAuthority::batteryFloor:
    case OutputAuthority::scheduler:
    case OutputAuthority::chargeDecision:
        break;
    }
    return true;
}

} // namespace voltaro
