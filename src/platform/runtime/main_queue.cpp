#include "platform/runtime/main_queue.h"

#include "platform/runtime/clock.h"
#include "platform/runtime/runtime.h"

namespace voltaro {

struct WorkItem::State {
    std::function<void()> fn;
    Runtime::TaskId id = 0;
    Runtime* runtime = nullptr;
    bool cancelled = false;
    bool done = false;
};

void WorkItem::cancel()
{
    if (!state_ || state_->cancelled || state_->done)
        return;
    state_->cancelled = true;
    state_->fn = nullptr; // release captures now
    if (state_->runtime && state_->id != 0)
        state_->runtime->cancel(state_->id);
}

bool WorkItem::isCancelled() const
{
    return state_ && state_->cancelled;
}

bool WorkItem::isPending() const
{
    return state_ && !state_->cancelled && !state_->done;
}

void MainQueue::post(std::function<void()> fn)
{
    Runtime::current().post(std::move(fn));
}

WorkItem MainQueue::after(double seconds, std::function<void()> fn)
{
    auto state = std::make_shared<WorkItem::State>();
    state->fn = std::move(fn);
    Runtime& runtime = Runtime::current();
    state->runtime = &runtime;
    // The runtime keeps the state alive until the work has run or was cancelled.
    state->id = runtime.schedule(seconds < 0 ? 0 : seconds, [state]() {
        if (state->cancelled || state->done)
            return;
        state->done = true;
        auto fn = std::move(state->fn);
        state->fn = nullptr;
        if (fn)
            fn();
    });
    return WorkItem(state);
}

Date Clock::now()
{
    return Runtime::current().now();
}

double Clock::uptime()
{
    return Runtime::current().uptime();
}

double Clock::boottime()
{
    return Runtime::current().boottime();
}

} // namespace voltaro
