#pragma once

#include "platform/runtime/date.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/runtime.h"

#include <functional>
#include <memory>

namespace voltaro {

// A one-shot or repeating timer on the main queue. While valid, the runtime keeps it alive, so an
// owner may hold it through a weak or shared pointer; invalidate() stops it for good and may be
// called from the timer's own block. A repeating timer keeps its schedule: the next fire is one
// interval after the previous due time, never earlier than now.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Block block);
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, std::function<void()> block);

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Runs the block now. A one-shot timer is invalidated by this; a repeating one keeps its schedule.
    void fire();
    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Uptime at which the timer fires next.
    double fireUptime() const { return dueUptime_; }

private:
    struct Private { };

public:
    Timer(Private, double interval, bool repeats, Block block);

private:
    // Schedules the next fire straight on the runtime: a fire costs no shared state of its own, and
    // the destructor cancels what is scheduled, so the task may refer to the timer plainly.
    void arm(double dueUptime);
    void disarm();
    void runScheduled();

    double interval_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
    double dueUptime_ = 0;
    Runtime* runtime_ = nullptr; // where the next fire is scheduled
    Runtime::TaskId pending_ = 0;
    std::shared_ptr<Timer> keepAlive_;
};

} // namespace voltaro
