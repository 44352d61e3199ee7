#pragma once

namespace voltaro {

class ControlEngine;
struct Notification;

// Sets the level labels from the battery cache (refreshed when stale) and asks the chart to redraw.
void updateBatteryLabels(ControlEngine& engine);

// The engine's handlers of new battery readings and of the window going into the background.
class BatteryEventHandlers {
public:
    // Lets the battery tick that posted the level finish before the decision reads it.
    static constexpr double kLevelDecisionDelay = 0.1;

    void batteryLevelDidChange(ControlEngine& engine, const Notification& notification);
    void batteryTempDidChange(ControlEngine& engine, const Notification& notification);
    // Keeps the battery timer polling while the window is hidden and a dongle is connected.
    void appDidEnterBackground(ControlEngine& engine, const Notification& notification);
};

} // namespace voltaro
