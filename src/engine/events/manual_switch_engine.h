#pragma once

#include <optional>

namespace voltaro {

class ControlEngine;
struct Notification;

// The engine side of the manual switch: the user drives the dongle's output as a power switch while
// the charge decision stands aside. The views post requests; only this code sets the shared
// manual-switch flags. Switching off is a handshake: the mode ends only when the dongle reports its
// output OFF on the same connection.
class ManualSwitchEngine {
public:
    static constexpr double kDisableTimeout = 6.0;
    static constexpr double kHandBackDelay = 0.3;
    static constexpr double kPopupClosedDecisionDelay = 0.2;
    // A host charging flip this soon after a manual power command is that command's result.
    static constexpr double kExpectedFlipWindow = 45.0;

    void registerManualSwitchObservers(ControlEngine& engine);
    void removeManualSwitchObservers(ControlEngine& engine);
    void resetManualSwitchStateForTeardown(ControlEngine& engine);
    bool shouldBlockChargeActionForManualSwitch(ControlEngine& engine);

    void handleManualSwitchPopupStateChanged(ControlEngine& engine, const Notification& notification);
    void handleManualSwitchModeChanged(ControlEngine& engine, const Notification& notification);
    void handleManualSwitchPowerChanged(ControlEngine& engine, const Notification& notification);
};

// Asked by the battery-state handler on a change of the host's charging state: true when the change
// is the expected result of a manual power command (an expectation is used once, matching or not).
bool consumeManualSwitchExpectedFlip(ControlEngine& engine, bool newState);
// Ends a pending switch-off once the dongle reports its output OFF on the same connection.
void completeManualSwitchDisableIfConfirmed(ControlEngine& engine, std::optional<bool> outputOn);
// What the output-report path does for the manual switch: records the report with the link's
// connection generation, mirrors it into the shared flags while the mode is on and lets a pending
// switch-off complete. The command layer's output report calls it.
void noteManualSwitchOutputReport(ControlEngine& engine, std::optional<bool> outputOn);

} // namespace voltaro
