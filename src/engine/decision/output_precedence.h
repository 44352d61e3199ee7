#pragma once

#include <optional>

namespace voltaro {

class ControlEngine;

// Who decides the dongle's output, highest first. Every part that writes an output or power command
// (the charge decision, the scheduler's time-off, the watchdogs and recoveries, the USB-PD ramp, the
// connection check's restore, the plan left in the dongle's timer) asks here and restores only what
// the authority in charge wants; none acts against one above it.
//
// The order is the one a user can live with: a laptop that runs flat on its charger loses work, so
// the floor comes first; the user's own switch comes next, as it is the user's word about this very
// output; a stop is the user's (or the fleet's) word about charging in general; the scheduler shapes
// charging in time; the charge decision keeps the limit when nothing above it speaks.
enum class OutputAuthority {
    batteryFloor, // at 5 % the output goes on and stays on until 10 %
    userSwitch, // the manual switch, or the dongle's own hardware limiter the user turned on
    stop, // a limit of 0 (`voltaro ctl stop`, a fleet stop)
    scheduler, // the scheduler's time-off before a top-up, and its top-up
    chargeDecision, // charging to the limit and holding the cut down to the resume level
};

const char* outputAuthorityName(OutputAuthority authority);

struct OutputClaim {
    OutputAuthority authority = OutputAuthority::chargeDecision;
    // What it wants of the output; none where the dongle decides it itself (its hardware limiter)
    // or the user's switch has no known position yet.
    std::optional<bool> outputOn;
};

// The figures the order is decided on, gathered apart from the engine so that a writer that holds
// other figures (a plan projected forward, a check with no engine) can ask the same question.
struct OutputPrecedenceInputs {
    bool floorHolds = false; // the level reached the floor and has not reached the release level since
    bool manualSwitch = false;
    std::optional<bool> manualSwitchOn;
    bool hardwareLimiter = false;
    bool stopped = false; // a limit of 0 or a fleet stop
    bool schedulerHoldsOff = false; // the scheduler's time-off before its top-up runs
    bool schedulerCharges = false; // the scheduler charges toward its base or top-up level
    bool decisionCharges = false; // the charge decision's last word
};

OutputClaim outputPrecedence(const OutputPrecedenceInputs& in);

// The same from the engine's state now. The floor counts from the level itself as well as from the
// floor's own note, as the note changes only with a charge decision and a writer may come first.
OutputPrecedenceInputs outputPrecedenceInputs(const ControlEngine& engine);
OutputClaim outputPrecedence(const ControlEngine& engine);

// True when a watchdog or a recovery may switch the output on or resend the power level that keeps
// it on: the floor wants power, the user's manual switch is set on, or the engine's own commands are
// in charge (the scheduler and the charge decision, which pause through their own commands). Never
// behind the manual switch set off, the hardware limiter or a stop.
bool supervisionMayRestorePower(const ControlEngine& engine);

} // namespace voltaro
