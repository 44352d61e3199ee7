#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "platform/runtime/task.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Waits for tasks, on the runtime's clock (virtual in tests). Every wait ends with
// ErrorKind::Cancelled when the awaiting task is cancelled, before or during the wait.

namespace voltaro {

// Waits `seconds` of uptime (negative counts as zero).
Task<void> sleep(double seconds);

// Runs `task`; when it has not finished after `seconds`, destroys it (stopping what it waits for)
// and ends with ErrorKind::TimedOut. Otherwise ends with the task's own outcome.
template <class T> Task<T> withTimeout(double seconds, Task<T> task)
{
    std::optional<Result<T>> outcome;
    WorkItem timer;
    const Result<bool> finished = co_await suspendUntil<bool>([&](Completion<bool> done) {
        task.startChild(done.scope(), [&outcome, done](Result<T> result) {
            outcome.emplace(std::move(result));
            done(true);
        });
        if (done.isPending())
            timer = MainQueue::after(seconds, [done] { done(false); });
        return [&timer] { timer.cancel(); };
    });
    timer.cancel();
    task.reset();
    if (!finished.ok())
        co_return finished.error();
    if (!finished.value())
        co_return Error(ErrorKind::TimedOut, QStringLiteral("no result within %1 s").arg(seconds));
    co_return std::move(*outcome);
}

// The outcome of firstOf: which task finished first, and how.
template <class T> struct First {
    std::size_t index;
    Result<T> result;
};

// Runs all `tasks` at once; when the first finishes (well or not), destroys the others. Ends with
// ErrorKind::InvalidArgument for an empty list and ErrorKind::Cancelled when cancelled first.
template <class T> Task<First<T>> firstOf(std::vector<Task<T>> tasks)
{
    if (tasks.empty())
        co_return Error(ErrorKind::InvalidArgument, QStringLiteral("firstOf needs at least one task"));
    std::optional<First<T>> first;
    const Result<void> finished = co_await suspendUntil<void>([&](Completion<void> done) {
        for (std::size_t i = 0; i < tasks.size() && done.isPending(); ++i)
            tasks[i].startChild(done.scope(), [&first, done, i](Result<T> result) {
                if (!first)
                    first.emplace(First<T> {i, std::move(result)});
                done({});
            });
        return [] {};
    });
    tasks.clear();
    if (!finished.ok())
        co_return finished.error();
    co_return std::move(*first);
}

namespace detail {

template <class T> Task<T> nextValueUntimed(Published<T>& published, std::function<bool(const T&)> accept)
{
    co_return co_await suspendUntil<T>([&published, accept = std::move(accept)](Completion<T> done) {
        auto replayed = std::make_shared<bool>(false);
        auto subscription = std::make_shared<Subscription>(published.subscribe([=](const T& value) {
            if (!*replayed) { // subscribe() replays the current value; only changes count
                *replayed = true;
                return;
            }
            if (!accept || accept(value))
                done(value);
        }));
        // Held until the wait ends either way; dropping it unsubscribes.
        return [subscription] { subscription->reset(); };
    });
}

Task<Notification> nextNotificationUntimed(
    NotificationCenter& center, QString name, std::function<bool(const Notification&)> accept);

} // namespace detail

// The value of the next assignment to `published` that `accept` takes (any assignment when
// `accept` is empty), or ErrorKind::TimedOut after `timeoutSeconds`. `published` must outlive the
// task or the wait; when it goes away first the wait times out.
template <class T>
Task<T> nextValue(Published<T>& published, double timeoutSeconds, std::function<bool(const T&)> accept = {})
{
    return withTimeout(timeoutSeconds, detail::nextValueUntimed(published, std::move(accept)));
}

// The next notification named `name` posted on `center` that `accept` takes, or
// ErrorKind::TimedOut after `timeoutSeconds`.
Task<Notification> nextNotification(NotificationCenter& center, const QString& name, double timeoutSeconds,
    std::function<bool(const Notification&)> accept = {});

} // namespace voltaro
