/*
 * Works out from shared state, read afresh on each call, who controls the output. The checks run
 * in order of rank and the first match wins, so moving one changes who may restore power.
 */
#include "engine/supervision/desktop_output_holder.h"

#include "common/global_voltaro_state.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/battery_floor.h"

namespace voltaro {

OutputHolder outputHolderNow(const ControlEngine& engine)
{
    if (BatteryFloor::shared().belowFloor())
        return OutputHolder::batteryFloor;
    if (GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
        return OutputHolder::manualSwitch;
    if (EngineProcessState::shared().hardwareModeActive)
        return OutputHolder::hardwareLimiter;
    const SettingsStruct* record = power_command::selectedRecord(engine.currentSelectedDevice);
    // Without a selected record no limit is known, and the result falls through to engine, which
    // allows a restore; only a record with limit 0 counts as a stop.
    if (record && record->chargeLimit == 0)
        return OutputHolder::stop;
    return OutputHolder::engine;
}

bool supervisionMayRestorePower(const ControlEngine& engine)
{
    const OutputHolder holder = outputHolderNow(engine);
    // With limit 0 and the battery below the floor the holder is batteryFloor, so power may return
    // despite the stop.
    return holder == OutputHolder::batteryFloor || holder == OutputHolder::engine;
}

const char* outputHolderName(OutputHolder holder)
{
    switch (holder) {
    case OutputHolder::batteryFloor:
        return "the battery floor";
    case OutputHolder::manualSwitch:
        return "the manual switch";
    case OutputHolder::hardwareLimiter:
        return "the hardware limiter";
    case OutputHolder::stop:
        return "a stop";
    case OutputHolder::engine:
        return "the charge decision";
    }
    return "the charge decision";
}

} // namespace voltaro
