#pragma once

#include "platform/runtime/runtime.h"

#include <QObject>
#include <QTimer>
#include <unordered_map>

namespace voltaro {

// The production runtime: the Qt event loop of the main thread with precise timers. With a
// `speed` above 1 both clocks run that many times faster than real time and delays shrink to match
// (the simulated demo); the wall clock then starts at the real time of construction.
class QtRuntime final : public Runtime {
public:
    explicit QtRuntime(double speed = 1.0);
    ~QtRuntime() override;

    Date now() const override;
    double uptime() const override;
    double boottime() const override;
    void post(Task task) override; // safe from any thread
    TaskId schedule(double delaySeconds, Task task) override;
    void cancel(TaskId id) override;

private:
    static double realUptime();
    static double realBoottime();
    static Date realNow();

    double speed_;
    double startUptime_;
    double startBoottime_;
    Date startNow_;
    QObject context_;
    TaskId nextId_ = 1;
    std::unordered_map<TaskId, QTimer*> timers_;
};

} // namespace voltaro
