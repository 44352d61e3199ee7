#pragma once

namespace voltaro {

// Told by the charging scheduler when a schedule starts and stops driving charging.
class ChargingSchedulerEngineListener {
public:
    virtual ~ChargingSchedulerEngineListener() = default;
    virtual void onSchedulerTriggered() = 0;
    virtual void onSchedulerStopped() = 0;
};

} // namespace voltaro
