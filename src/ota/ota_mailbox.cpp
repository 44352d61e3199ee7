/*
 * Wakes the tasks waiting for a one-shot event, or lets each give up on its own timer. Whichever
 * comes first, the event, the timer or a cancellation, takes the waiter out of waiters_, so the
 * others no longer find it and it is completed at most once.
 */
#include "ota/ota_mailbox.h"

namespace voltaro {

void OtaLatch::fire()
{
    fired_ = true;
    // The map is emptied before any callback runs, so a callback that reaches this latch cannot
    // disturb the loop; with fired_ already set, a new wait ends at once.
    auto waiters = std::exchange(waiters_, {});
    for (auto& [id, waiter] : waiters) {
        waiter.timer.cancel();
        waiter.done(true);
    }
}

Task<bool> OtaLatch::wait(double timeout)
{
    // Built apart from the co_await: GCC 12 mishandles non-trivial temporaries inside it.
    detail::WaitBegin<bool> begin = [self = shared_from_this(), timeout](Completion<bool> done) {
        if (self->fired_) {
            done(true);
            return std::function<void()>([] {});
        }
        const std::uint64_t id = ++self->nextId_;
        // A pending timer must not keep the latch alive.
        std::weak_ptr<OtaLatch> weak = self;
        WorkItem timer = MainQueue::after(timeout > 0 ? timeout : 0, [weak, id] {
            auto latch = weak.lock();
            if (!latch)
                return;
            auto it = latch->waiters_.find(id);
            if (it == latch->waiters_.end())
                return;
            auto waiter = std::move(it->second);
            latch->waiters_.erase(it);
            waiter.done(false);
        });
        self->waiters_.emplace(id, Waiter {done, timer});
        return std::function<void()>([weak, id] {
            if (auto latch = weak.lock()) {
                auto it = latch->waiters_.find(id);
                if (it != latch->waiters_.end()) {
                    it->second.timer.cancel();
                    latch->waiters_.erase(it);
                }
            }
        });
    };
    const Result<bool> result = co_await suspendUntil<bool>(std::move(begin));
    co_return result.ok() && result.value();
}

} // namespace voltaro
