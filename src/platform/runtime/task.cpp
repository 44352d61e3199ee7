/*
 * Carries out the cancellation that tasks share, and builds two waits on suspendUntil: a callback
 * completes each wait, and the returned function stops it early.
 */
#include "platform/runtime/task.h"

#include "platform/runtime/task_ops.h"

namespace voltaro {

namespace detail {

void CancelScope::cancel()
{
    if (cancelled_)
        return;
    // Set before the interrupts run, so a nested cancel() returns at once.
    cancelled_ = true;
    // Interrupts reach removeWaiter() through finish(); moving the map out keeps that from erasing
    // entries under the loop.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& [id, interrupt] : waiters)
        interrupt();
}

CancelScope::WaiterId CancelScope::addWaiter(std::function<void()> interrupt)
{
    const WaiterId id = nextId_++;
    waiters_.emplace(id, std::move(interrupt));
    return id;
}

// The body starts only when awaited, so name and accept are taken by value into the frame; center
// is a reference and must outlive the wait.
Task<Notification> nextNotificationUntimed(
    NotificationCenter& center, QString name, std::function<bool(const Notification&)> accept)
{
    co_return co_await suspendUntil<Notification>(
        [&center, name = std::move(name), accept = std::move(accept)](Completion<Notification> done) {
            auto token = std::make_shared<ObserverToken>(center.addObserver(name, [=](const Notification& n) {
                if (!accept || accept(n))
                    done(n);
            }));
            return [token] { token->reset(); };
        });
}

} // namespace detail

Task<void> sleep(double seconds)
{
    co_return co_await suspendUntil<void>([seconds](Completion<void> done) {
        WorkItem item = MainQueue::after(seconds, [done] { done({}); });
        return [item]() mutable { item.cancel(); };
    });
}

Task<Notification> nextNotification(NotificationCenter& center, const QString& name, double timeoutSeconds,
    std::function<bool(const Notification&)> accept)
{
    return withTimeout(timeoutSeconds, detail::nextNotificationUntimed(center, name, std::move(accept)));
}

} // namespace voltaro
