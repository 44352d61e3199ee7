#pragma once

namespace voltaro {

class ControlEngine;

// Who holds the dongle's output right now, highest first. The watchdogs and recoveries that put
// power back after a fault ask here, so that they restore only what the holder wants and never
// switch the output on behind the user's switch or a stop.
enum class OutputHolder {
    batteryFloor, // reached the floor and not yet the release level: power on
    manualSwitch, // the user switches the output
    hardwareLimiter, // the dongle's own limiter, turned on by the user
    stop, // a limit of 0: a stop from the command line, the fleet or the limit itself
    engine, // the scheduler and the charge decision, through the engine's own commands
};

OutputHolder outputHolderNow(const ControlEngine& engine);

// True when a watchdog or a recovery may switch the output on or resend the power level that keeps
// it on: the floor wants power, or the engine's own decision is in charge (it has its own pause).
bool supervisionMayRestorePower(const ControlEngine& engine);

const char* outputHolderName(OutputHolder holder);

} // namespace voltaro
