#include "automation/timeout_task.h"

#include <cmath>
#include <optional>

namespace voltaro {

Task<void> runSimplified(Task<void> operation, double timeout, std::function<Error()> onTimeoutError)
{
    if (!std::isfinite(timeout) || timeout < 0)
        timeout = 0;
    std::optional<Result<void>> outcome;
    WorkItem timer;
    // The first of the three parties to finish the wait decides; the completion ignores the rest.
    const Result<bool> finished = co_await suspendUntil<bool>([&](Completion<bool> done) {
        operation.startChild(done.scope(), [&outcome, done](Result<void> result) {
            outcome.emplace(std::move(result));
            done(true);
        });
        if (done.isPending())
            timer = MainQueue::after(timeout, [done] { done(false); });
        return [&timer] { timer.cancel(); };
    });
    timer.cancel();
    operation.reset(); // an operation still waiting stops here
    if (!finished.ok())
        co_return finished.error();
    if (!finished.value())
        co_return onTimeoutError ? onTimeoutError() : Error(ErrorKind::TimedOut);
    co_return std::move(*outcome);
}

} // namespace voltaro
