#pragma once

#include "common/power_state.h"

#include <QString>

namespace voltaro {

class ControlEngine;

// The short text that tells the user what the engine does with the host's charge now (charging
// towards the limit, powering the laptop, waiting, paused and why, buffered discharge) plus one
// line about the next scheduled charge; published as the "chargingStatusText" control label.
class ChargingStatusText {
public:
    static void updateUserInterface(ControlEngine& engine, PowerState state, int activeLimit);
    // The label of the last power change reason for the widget; empty for unknown.
    static QString powerChangeReasonText(ControlEngine& engine);
    static QString bufferedTargetDescription(ControlEngine& engine, int activeLimit);
    // "Paused\n" + this, for the discharging state.
    static QString pausedReasonLine(ControlEngine& engine, int activeLimit);
};

} // namespace voltaro
