#pragma once

#include "platform/runtime/timer.h"

#include <memory>
#include <optional>

namespace voltaro {

class BatteryTemperatureMonitor;
class PowerSourceProvider;

class BatteryTemperatureMonitorDelegate {
public:
    virtual ~BatteryTemperatureMonitorDelegate() = default;
    virtual void batteryTemperatureMonitorDidUpdate(BatteryTemperatureMonitor& monitor, double celsius) = 0;
    virtual void batteryTemperatureMonitorDidStopDueToUnavailableBattery(BatteryTemperatureMonitor& monitor) = 0;
};

// Polls the internal battery's temperature on a repeating timer and reports each reading, or the
// loss of readings after three failures in a row, to its delegate.
class BatteryTemperatureMonitor {
public:
    static constexpr int maxRetries = 3;

    // Reads the power-source provider of the current AppContext.
    explicit BatteryTemperatureMonitor(double updateInterval);
    BatteryTemperatureMonitor(double updateInterval, PowerSourceProvider& provider);
    ~BatteryTemperatureMonitor();
    BatteryTemperatureMonitor(const BatteryTemperatureMonitor&) = delete;
    BatteryTemperatureMonitor& operator=(const BatteryTemperatureMonitor&) = delete;

    std::weak_ptr<BatteryTemperatureMonitorDelegate> delegate;
    double updateInterval;

    void startMonitoring();
    void stopMonitoring();
    std::optional<double> currentTemperature() { return readBatteryTemperature(); }
    std::optional<double> readBatteryTemperature();
    void logPowerSources();
    void updateTemperature();

    bool isMonitoring() const { return timer_ && timer_->isValid(); }
    int retryCount() const { return retryCount_; }

private:
    PowerSourceProvider& provider_;
    std::shared_ptr<Timer> timer_;
    int retryCount_ = 0;
};

} // namespace voltaro
