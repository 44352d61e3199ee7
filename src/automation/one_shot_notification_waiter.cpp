#include "automation/one_shot_notification_waiter.h"

namespace voltaro {

std::shared_ptr<OneShotNotificationWaiter> OneShotNotificationWaiter::create(
    const QStringList& successNames, const QStringList& failureNames, Error failureError)
{
    std::shared_ptr<OneShotNotificationWaiter> waiter(new OneShotNotificationWaiter(std::move(failureError)));
    std::weak_ptr<OneShotNotificationWaiter> weak = waiter;
    auto& center = NotificationCenter::shared();
    for (const QString& name : successNames)
        waiter->tokens_.push_back(center.addObserver(name, [weak](const Notification&) {
            if (auto self = weak.lock())
                self->resolve(Result<void>());
        }));
    for (const QString& name : failureNames)
        waiter->tokens_.push_back(center.addObserver(name, [weak](const Notification&) {
            if (auto self = weak.lock())
                self->resolve(self->failureError_);
        }));
    return waiter;
}

Task<void> OneShotNotificationWaiter::wait()
{
    auto self = shared_from_this(); // alive for the whole wait
    // Named, not a temporary of the co_await expression: GCC 12 may destroy such temporaries
    // twice, which would release `self` once too often.
    detail::WaitBegin<void> begin = [self](Completion<void> done) {
        self->install(done);
        // Called when the awaiting task is cancelled or destroyed mid-wait.
        return std::function<void()>([self] { self->cancel(); });
    };
    auto awaiter = suspendUntil<void>(std::move(begin));
    Result<void> outcome = co_await awaiter;
    co_return outcome;
}

void OneShotNotificationWaiter::resolve(Result<void> outcome)
{
    if (outcome_)
        return; // the first outcome wins
    outcome_ = outcome;
    auto continuation = std::exchange(continuation_, std::nullopt);
    removeObservers();
    if (continuation)
        (*continuation)(std::move(outcome));
}

void OneShotNotificationWaiter::install(Completion<void> continuation)
{
    if (outcome_) {
        continuation(*outcome_); // decided before the wait began
        return;
    }
    continuation_ = std::move(continuation);
}

void OneShotNotificationWaiter::removeObservers()
{
    auto tokens = std::move(tokens_);
    tokens_.clear();
    // Tokens unregister as they go out of scope here.
}

} // namespace voltaro
