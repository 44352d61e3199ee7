#pragma once

#include "engine/commands/power_action.h"

#include <optional>

namespace voltaro {

// One power action with the facts that decide its wording; built by the command planning for the
// translation into AT commands.
struct PowerActionRequest {
    PowerAction action = PowerAction::powerOff;
    bool isPDDevice = false;
    int powerMode = 0; // 1 basic, 2 full PD, 3 half PD; anything else no known mode
    bool bufferedDischarge = false;
    bool sliderMoved = false;
    std::optional<int> pdmoState;
    bool wasPausedWithPDMO1 = false;
    bool isCharging = false;
    double watts = 0;
    double volts = 0;
    bool lowBatterySafety = false; // battery under 20 % on a USB-PD supply: charge at PD level 2
    bool schedulerOverride = false;
    bool forceResendPDMO2 = false; // PD level 2 with inadequate power: renegotiate through level 1

    // The names the translation table uses for two of the fields.
    bool safetyMode() const { return lowBatterySafety; }
    bool needsPowerUpgrade() const { return forceResendPDMO2; }

    bool operator==(const PowerActionRequest&) const = default;
};

} // namespace voltaro
