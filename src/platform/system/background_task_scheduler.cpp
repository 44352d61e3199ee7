/*
 * Keeps launch handlers by identifier and runs them from main-queue timers once their request is
 * due. A request goes from submit through arm, which re-arms itself in steps until the date is
 * reached, to launch, which hands a fresh task to the handler. A handler must be registered before
 * submit accepts its identifier, and an identifier has at most one pending request.
 */
#include "platform/system/background_task_scheduler.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"

#include <algorithm>

namespace voltaro {

BackgroundTask::BackgroundTask(QString identifier, BackgroundTaskKind kind)
    : identifier_(std::move(identifier))
    , kind_(kind)
{
}

void BackgroundTask::setTaskCompleted(bool success)
{
    ++completionCalls_;
    if (!completion_)
        completion_ = success;
}

void BackgroundTask::expire()
{
    // The handler is taken out before it runs, so a second expire() does not run it again.
    if (auto handler = std::exchange(expirationHandler_, nullptr))
        handler();
}

BackgroundTaskScheduler& BackgroundTaskScheduler::shared()
{
    auto& context = AppContext::current();
    if (auto* found = context.find<BackgroundTaskScheduler>())
        return *found;
    auto created = std::make_shared<InProcessBackgroundTaskScheduler>();
    context.set<BackgroundTaskScheduler>(created);
    return *created;
}

bool InProcessBackgroundTaskScheduler::registerForTask(const QString& identifier, LaunchHandler handler)
{
    if (handlers_.count(identifier))
        return false;
    handlers_.emplace(identifier, std::move(handler));
    order_.push_back(identifier);
    return true;
}

bool InProcessBackgroundTaskScheduler::submit(const BackgroundTaskRequest& request)
{
    if (!handlers_.count(request.identifier))
        return false;
    cancel(request.identifier);
    arm(request, request.earliestBeginDate.value_or(Clock::now()));
    return true;
}

// The wall clock decides when a request is due: after a suspend (which the uptime timers do not
// count) the request is looked at again within a minute of the wake.
void InProcessBackgroundTaskScheduler::arm(const BackgroundTaskRequest& request, Date due)
{
    // A date already past clamps to 0. One 150 seconds ahead is looked at after about 60, 120 and
    // 150 seconds.
    const double remaining = std::max(0.0, due.timeIntervalSince(Clock::now()));
    pending_[request.identifier] = MainQueue::after(std::min(remaining, 60.0), [this, request, due]() {
        if (due.timeIntervalSince(Clock::now()) > 0) {
            arm(request, due);
            return;
        }
        // Removed before the launch, so a handler that submits its own identifier again keeps the
        // new request; erasing afterwards would drop it.
        pending_.erase(request.identifier);
        launch(request.identifier, request.kind);
    });
}

InProcessBackgroundTaskScheduler::~InProcessBackgroundTaskScheduler()
{
    // The timers capture this, so none may fire once the scheduler is gone.
    for (auto& [identifier, work] : pending_)
        work.cancel();
}

void InProcessBackgroundTaskScheduler::cancel(const QString& identifier)
{
    auto it = pending_.find(identifier);
    if (it == pending_.end())
        return;
    it->second.cancel();
    pending_.erase(it);
}

bool InProcessBackgroundTaskScheduler::hasPendingRequest(const QString& identifier) const
{
    auto it = pending_.find(identifier);
    return it != pending_.end() && it->second.isPending();
}

std::shared_ptr<BackgroundTask> InProcessBackgroundTaskScheduler::launch(
    const QString& identifier, BackgroundTaskKind kind)
{
    auto task = std::make_shared<BackgroundTask>(identifier, kind);
    // An identifier without a handler still yields a task, one whose completion stays empty.
    auto it = handlers_.find(identifier);
    if (it != handlers_.end()) {
        auto handler = it->second;
        handler(task);
    }
    return task;
}

} // namespace voltaro
