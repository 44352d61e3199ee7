/*
 * Plays system power events to registered handlers, synchronously within the call that triggers
 * them. sleep() and shutDown() open a window for the length of the delivery in which a handler can
 * take a deferral; the deferrals still held, together with a deadline, then decide whether the
 * sleep or shutdown is being held back.
 */
#include "sim/simulated_sleep_wake.h"

#include "platform/runtime/clock.h"

#include <algorithm>

namespace voltaro {

class SimulatedSleepWakeMonitor::Registration : public SleepWakeRegistration {
public:
    explicit Registration(std::shared_ptr<bool> alive)
        : alive_(std::move(alive))
    {
    }
    // Ending a registration only marks the shared flag; the entry is skipped from then on and
    // erased at the next delivery.
    ~Registration() override { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_;
};

std::unique_ptr<SleepWakeRegistration> SimulatedSleepWakeMonitor::registerForSystemPowerEvents(Handler handler)
{
    auto alive = std::make_shared<bool>(true);
    entries_.push_back({std::move(handler), alive});
    return std::make_unique<Registration>(alive);
}

namespace {

class CountedDeferral : public SleepDeferral {
public:
    explicit CountedDeferral(std::weak_ptr<int> count)
        : count_(std::move(count))
    {
        if (auto count = count_.lock())
            ++*count;
    }
    ~CountedDeferral() override
    {
        if (auto count = count_.lock())
            --*count;
    }

private:
    // Weak, so a deferral kept from an earlier sleep finds its old count gone and leaves the
    // current one alone.
    std::weak_ptr<int> count_;
};

} // namespace

std::shared_ptr<SleepDeferral> SimulatedSleepWakeMonitor::deferSleep()
{
    if (!inWillSleep_)
        return nullptr;
    return std::make_shared<CountedDeferral>(deferrals_);
}

bool SimulatedSleepWakeMonitor::holdsTheSleep() const
{
    // A hold ends when the last deferral is released, the deadline passes, or a wake or cancelled
    // shutdown clears the state.
    return (asleep_ || shuttingDown_) && *deferrals_ > 0
        && Clock::uptime() - willSleepUptime_ < sleepDeadlineWithin(inhibitDelay_);
}

void SimulatedSleepWakeMonitor::sleep()
{
    if (asleep_)
        return;
    deferrals_ = std::make_shared<int>(0); // deferrals of an earlier sleep count no more
    willSleepUptime_ = Clock::uptime();
    asleep_ = true;
    inWillSleep_ = true;
    deliver(SystemPowerEvent::willSleep);
    inWillSleep_ = false;
}

void SimulatedSleepWakeMonitor::shutDown()
{
    if (shuttingDown_ || asleep_)
        return;
    deferrals_ = std::make_shared<int>(0);
    willSleepUptime_ = Clock::uptime();
    shuttingDown_ = true;
    inWillSleep_ = true;
    deliver(SystemPowerEvent::willShutDown);
    inWillSleep_ = false;
}

void SimulatedSleepWakeMonitor::cancelShutdown()
{
    if (!shuttingDown_)
        return;
    shuttingDown_ = false;
    deliver(SystemPowerEvent::shutdownCancelled);
}

void SimulatedSleepWakeMonitor::wake()
{
    if (!asleep_)
        return;
    asleep_ = false;
    deliver(SystemPowerEvent::didWake);
}

void SimulatedSleepWakeMonitor::deliver(SystemPowerEvent event)
{
    // Handlers may register or unregister while they run: work on a snapshot.
    std::erase_if(entries_, [](const Entry& e) { return !*e.alive; });
    // The copies share the alive flag, so a handler unregistered by an earlier one is still
    // skipped, while one registered during the delivery waits for the next event.
    const auto snapshot = entries_;
    for (const auto& entry : snapshot) {
        if (*entry.alive && entry.handler)
            entry.handler(event);
    }
}

} // namespace voltaro
