#include "platform/runtime/qt_runtime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <cmath>
#include <ctime>

namespace voltaro {

QtRuntime::QtRuntime(double speed)
    : speed_(speed > 0 ? speed : 1.0)
    , startUptime_(realUptime())
    , startBoottime_(realBoottime())
    , startNow_(realNow())
{
    if (auto* app = QCoreApplication::instance())
        context_.moveToThread(app->thread());
}

QtRuntime::~QtRuntime()
{
    for (auto& [id, timer] : timers_)
        delete timer;
}

double QtRuntime::realUptime()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts); // stops during suspend, like the platform's uptime
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double QtRuntime::realBoottime()
{
    timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts); // goes on during suspend and never jumps
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Date QtRuntime::realNow()
{
    return Date::fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

Date QtRuntime::now() const
{
    if (speed_ == 1.0)
        return realNow();
    return startNow_.addingTimeInterval((realUptime() - startUptime_) * speed_);
}

double QtRuntime::uptime() const
{
    return startUptime_ + (realUptime() - startUptime_) * speed_;
}

double QtRuntime::boottime() const
{
    return startBoottime_ + (realBoottime() - startBoottime_) * speed_;
}

void QtRuntime::post(Task task)
{
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

Runtime::TaskId QtRuntime::schedule(double delaySeconds, Task task)
{
    const TaskId id = nextId_++;
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const double ms = std::max(0.0, delaySeconds) * 1000.0 / speed_;
    timer->setInterval(static_cast<int>(std::min(ms, 2.0e9)));
    QObject::connect(timer, &QTimer::timeout, &context_, [this, id, task = std::move(task)]() {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        it->second->deleteLater();
        timers_.erase(it);
        task();
    });
    timers_.emplace(id, timer);
    timer->start();
    return id;
}

void QtRuntime::cancel(TaskId id)
{
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

} // namespace voltaro
