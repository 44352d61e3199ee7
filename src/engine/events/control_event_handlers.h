#pragma once

#include <QString>

namespace voltaro {

class ControlEngine;
struct Notification;

// Takes the dongle out of its hardware-limiter mode when the user or an automation sets a limit
// explicitly: the laptop dongle first gets its full USB-PD path back, then "AT+AUTO0" is queued and
// the hardware-mode notifications follow on a later turn. Does nothing while the limiter is off.
void disableHardwareModeIfActive(ControlEngine& engine, const QString& origin);

// Asks the user to confirm leaving the manual switch when the limit is changed while it holds the
// output; the mode itself stays on until the confirmation arrives.
void deactivateManualSwitchOnSliderMove();

// The engine's handlers of the control notifications posted by screens, the connection
// orchestration and automations. The short windows they open (hardware mode just changed, slider
// moved) live in the engine's own timer fields, which the engine's stop already cancels.
class ControlEventHandlers {
public:
    static constexpr double kHardwareModeWindow = 3.0;
    static constexpr double kSliderMovedWindow = 3.0;
    static constexpr double kCarHostTransitionWindow = 5.0;

    void takeChargeActionWrapper(ControlEngine& engine, const Notification& notification);
    void handleScannerSuccessfulConnection(ControlEngine& engine, const Notification& notification);
    void handleUserRequestedDisconnection(ControlEngine& engine, const Notification& notification);
    void handleManualChargeLimitSet(ControlEngine& engine, const Notification& notification);
    void handleHardwareModeChanged(ControlEngine& engine, const Notification& notification);
    void handleBufferedDischargeModeChanged(ControlEngine& engine, const Notification& notification);
    void handleCarModeChanged(ControlEngine& engine, const Notification& notification);
    void handleCarHostConnectionChanged(ControlEngine& engine, const Notification& notification);
    void handlePdSupplyStatusChanged(ControlEngine& engine, const Notification& notification);
};

} // namespace voltaro
