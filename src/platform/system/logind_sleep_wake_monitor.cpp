#include "platform/system/logind_sleep_wake_monitor.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/platform_log.h"

#include <QDBusError>
#include <vector>

namespace voltaro {

class LogindSleepWakeMonitor::Registration : public SleepWakeRegistration {
public:
    Registration(LogindSleepWakeMonitor* monitor, int id, std::weak_ptr<bool> alive)
        : monitor_(monitor)
        , id_(id)
        , alive_(std::move(alive))
    {
    }
    ~Registration() override
    {
        if (!alive_.expired())
            monitor_->unregister(id_);
    }

private:
    LogindSleepWakeMonitor* monitor_;
    int id_;
    std::weak_ptr<bool> alive_;
};

SleepWakeMonitor& SleepWakeMonitor::shared()
{
    auto& context = AppContext::current();
    if (auto* installed = context.find<SleepWakeMonitor>())
        return *installed;
    auto created = std::make_shared<LogindSleepWakeMonitor>();
    context.set<SleepWakeMonitor>(created);
    return *created;
}

LogindSleepWakeMonitor::LogindSleepWakeMonitor(QDBusConnection bus)
    : bus_(std::move(bus))
{
}

LogindSleepWakeMonitor::~LogindSleepWakeMonitor()
{
    release_.cancel();
    if (connected_)
        bus_.disconnect(kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForSleep"), this,
            SLOT(onPrepareForSleep(bool)));
}

std::unique_ptr<SleepWakeRegistration> LogindSleepWakeMonitor::registerForSystemPowerEvents(Handler handler)
{
    if (!connected_) {
        if (!bus_.isConnected())
            return nullptr;
        connected_ = bus_.connect(kLogindService, kLogindPath, kLogindManagerInterface,
            QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
        if (!connected_) {
            platformLog(PlatformLogLevel::Warning, QStringLiteral("logind"),
                QStringLiteral("Cannot listen for sleep and wake: ") + bus_.lastError().message());
            return nullptr;
        }
    }
    const int id = nextId_++;
    handlers_.emplace(id, std::move(handler));
    if (!inhibitor_)
        takeInhibitor();
    return std::make_unique<Registration>(this, id, alive_);
}

void LogindSleepWakeMonitor::unregister(int id)
{
    handlers_.erase(id);
    if (handlers_.empty()) {
        release_.cancel();
        inhibitor_.reset();
    }
}

void LogindSleepWakeMonitor::takeInhibitor()
{
    inhibitor_ = LogindInhibitor::take(bus_, QStringLiteral("sleep"),
        QStringLiteral("Voltaro tells the charge limiter before the system sleeps"), QStringLiteral("delay"));
}

void LogindSleepWakeMonitor::onPrepareForSleep(bool start)
{
    std::vector<Handler> handlers;
    for (const auto& [id, handler] : handlers_)
        handlers.push_back(handler);
    const SystemPowerEvent event = start ? SystemPowerEvent::willSleep : SystemPowerEvent::didWake;
    for (const auto& handler : handlers)
        handler(event);
    release_.cancel();
    if (start) {
        // The handlers queue their work on the main queue; release the lock once it had time to go.
        std::weak_ptr<bool> alive = alive_;
        release_ = MainQueue::after(kPreSleepWorkWindow, [this, alive]() {
            if (!alive.expired())
                inhibitor_.reset();
        });
    } else if (!handlers_.empty() && !inhibitor_) {
        takeInhibitor();
    }
}

} // namespace voltaro
