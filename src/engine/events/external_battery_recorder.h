#pragma once

namespace voltaro {

class ControlEngine;
struct Notification;

// Records a charge profile of the host once per second into one profile of the selected device:
// one point per minute, each completed minute saved.
class ExternalBatteryRecorder {
public:
    static constexpr double kTickInterval = 1.0;
    static constexpr int kSecondsPerPoint = 60;
    // Below this output power there is nothing left to record.
    static constexpr double kMinimumWatts = 0.2;

    void startExternalBatteryTimeCounter(ControlEngine& engine, const Notification& notification);
};

} // namespace voltaro
