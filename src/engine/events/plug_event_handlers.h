#pragma once

#include <QString>

namespace voltaro {

class ControlEngine;
struct Notification;

// Plug and unplug detection: tells the host's own charging flips (the engine switched the dongle)
// from a plug or an unplug, holds each for a confirmation window, then resumes control or hands
// the dongle back to the connection orchestration.
class PlugEventHandlers {
public:
    // A power-on the engine commanded explains a plug that follows it within this many seconds.
    static constexpr double kSelfCommandedPowerOnWindow = 12.0;
    static constexpr double kPhysicalUnplugDelay = 2.0;
    static constexpr double kPhysicalUnplugRetryDelay = 4.0;
    // A physical unplug this soon after a power command is asked once more before the teardown.
    static constexpr double kRecentCommandWindow = 10.0;
    // Charging that goes on this long after a cut was written, with the dongle reporting its output
    // off, is not the trickle of a slow battery report: this dongle does not power the host. Looked
    // at again after the plug's own confirmation delay before the engine ends.
    static constexpr double kCutFeltWindow = kSelfCommandedPowerOnWindow;
    static constexpr const char* kCutNotFeltNotificationId = "voltaro.cutNotFelt";

    void batteryStateDidChange(ControlEngine& engine, const Notification& notification);
};

// Called by the battery handler and by the desktop USB-PD ramp when a power drop outlasted it.
void handlePowerDisconnectedEvent(ControlEngine& engine);
// The 2-second check whether the host was physically unplugged from a stable charging state.
void startPhysicalUnplugVerification(ControlEngine& engine);
// Arms the self-commanded power-on marker for "AT+PIO21" and "AT+PDMO2"; other commands do nothing.
void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin);
// The first "AT+PIO20" since the last power-on means the pause a pending plug confirmation was
// armed against was never commanded: the confirmation is dropped.
void cancelStalePlugConfirmation(ControlEngine& engine, const QString& command, const QString& origin);
// A cut of the output was just written: the host that goes on charging past the window that follows
// is powered by something else, and the engine ends as it does for a bypass of its pause, the user
// told.
void watchCutIsFelt(ControlEngine& engine);
// Returns the engine's working variables to their defaults; timers, the link and the selected
// device keep theirs.
void resetAllVariables(ControlEngine& engine, bool resetPdFallback);

} // namespace voltaro
