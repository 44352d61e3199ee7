#include "sim/simulated_sleep_wake.h"

#include <algorithm>

namespace voltaro {

class SimulatedSleepWakeMonitor::Registration : public SleepWakeRegistration {
public:
    explicit Registration(std::shared_ptr<bool> alive)
        : alive_(std::move(alive))
    {
    }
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

std::shared_ptr<SleepDeferral> SimulatedSleepWakeMonitor::deferSleep()
{
    if (!inWillSleep_)
        return nullptr;
    return std::make_shared<SleepDeferral>();
}

void SimulatedSleepWakeMonitor::sleep()
{
    if (asleep_)
        return;
    asleep_ = true;
    inWillSleep_ = true;
    deliver(SystemPowerEvent::willSleep);
    inWillSleep_ = false;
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
    const auto snapshot = entries_;
    for (const auto& entry : snapshot) {
        if (*entry.alive && entry.handler)
            entry.handler(event);
    }
}

} // namespace voltaro
