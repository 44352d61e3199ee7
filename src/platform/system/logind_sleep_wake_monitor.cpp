#include "platform/system/logind_sleep_wake_monitor.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/platform_log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <algorithm>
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

class LogindSleepWakeMonitor::Deferral : public SleepDeferral {
public:
    Deferral(LogindSleepWakeMonitor* monitor, std::uint64_t sleep, std::weak_ptr<bool> alive)
        : monitor_(monitor)
        , sleep_(sleep)
        , alive_(std::move(alive))
    {
    }
    ~Deferral() override
    {
        if (!alive_.expired())
            monitor_->deferralEnded(sleep_);
    }

private:
    LogindSleepWakeMonitor* monitor_;
    std::uint64_t sleep_;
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
    deadline_.cancel();
    if (connected_) {
        bus_.disconnect(kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForSleep"), this,
            SLOT(onPrepareForSleep(bool)));
        bus_.disconnect(kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForShutdown"),
            this, SLOT(onPrepareForShutdown(bool)));
    }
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
        if (!bus_.connect(kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForShutdown"),
                this, SLOT(onPrepareForShutdown(bool))))
            platformLog(PlatformLogLevel::Warning, QStringLiteral("logind"),
                QStringLiteral("Cannot listen for a shutdown: ") + bus_.lastError().message());
        readInhibitDelay();
    }
    const int id = nextId_++;
    handlers_.emplace(id, std::move(handler));
    requestInhibitor();
    return std::make_unique<Registration>(this, id, alive_);
}

void LogindSleepWakeMonitor::unregister(int id)
{
    handlers_.erase(id);
    // Pre-sleep work still under way keeps the lock until it is done or out of time.
    if (handlers_.empty() && !(preparingForSleep_ && deferrals_ > 0))
        inhibitor_.reset();
}

void LogindSleepWakeMonitor::requestInhibitor()
{
    if (preparingForSleep_ || inhibitor_ || requestPending_ || handlers_.empty())
        return;
    requestPending_ = true;
    // One lock of both kinds: a sleep and a shutdown are never prepared at once.
    LogindInhibitor::request(bus_, QStringLiteral("sleep:shutdown"),
        QStringLiteral("Voltaro tells the charge limiter before the system sleeps or shuts down"),
        QStringLiteral("delay"), this, [this](std::optional<LogindInhibitor> lock) {
            requestPending_ = false;
            // A lock granted once the sleep has begun would only hold it off: let it go at once.
            if (lock && !preparingForSleep_ && !handlers_.empty() && !inhibitor_)
                inhibitor_ = std::move(lock);
        });
}

void LogindSleepWakeMonitor::readInhibitDelay()
{
    auto call = QDBusMessage::createMethodCall(
        kLogindService, kLogindPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kLogindManagerInterface << QStringLiteral("InhibitDelayMaxUSec");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (reply.isError())
            return; // an older logind, or a stand-in: its default holds
        bool ok = false;
        const qulonglong microseconds = reply.value().variant().toULongLong(&ok);
        // Under a tenth of a second is taken as a misreading; the pre-sleep work needs a minute at most.
        if (!ok || microseconds < 100000)
            return;
        inhibitDelay_ = std::min(static_cast<double>(microseconds) / 1e6, 60.0);
    });
}

std::shared_ptr<SleepDeferral> LogindSleepWakeMonitor::deferSleep()
{
    if (!preparingForSleep_ || !inhibitor_)
        return nullptr;
    ++deferrals_;
    return std::make_shared<Deferral>(this, sleep_, alive_);
}

void LogindSleepWakeMonitor::deferralEnded(std::uint64_t sleep)
{
    if (sleep != sleep_ || !preparingForSleep_ || deferrals_ <= 0)
        return;
    // While the handlers run, another of them may still want to defer: judged once they all ran.
    if (--deferrals_ == 0 && !delivering_)
        releaseForSleep();
}

void LogindSleepWakeMonitor::releaseForSleep()
{
    deadline_.cancel();
    deferrals_ = 0;
    inhibitor_.reset();
}

void LogindSleepWakeMonitor::onPrepareForSleep(bool start)
{
    prepare(start, start ? SystemPowerEvent::willSleep : SystemPowerEvent::didWake);
}

void LogindSleepWakeMonitor::onPrepareForShutdown(bool start)
{
    // Sent with false only when a shutdown is called off.
    prepare(start, start ? SystemPowerEvent::willShutDown : SystemPowerEvent::shutdownCancelled);
}

void LogindSleepWakeMonitor::prepare(bool start, SystemPowerEvent event)
{
    ++sleep_;
    deferrals_ = 0;
    deadline_.cancel();
    preparingForSleep_ = start;

    std::vector<Handler> handlers;
    for (const auto& [id, handler] : handlers_)
        handlers.push_back(handler);
    std::weak_ptr<bool> alive = alive_;
    delivering_ = true;
    for (const auto& handler : handlers) {
        handler(event);
        if (alive.expired())
            return; // a handler let the monitor go
    }
    delivering_ = false;

    if (!start) {
        requestInhibitor(); // for the next sleep or shutdown
        return;
    }
    if (deferrals_ == 0) {
        releaseForSleep();
        return;
    }
    deadline_ = MainQueue::after(preSleepDeadline(), [this, alive]() {
        if (!alive.expired())
            releaseForSleep();
    });
}

} // namespace voltaro
