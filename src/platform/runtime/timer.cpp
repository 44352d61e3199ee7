#include "platform/runtime/timer.h"

#include "platform/runtime/clock.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {
// A repeating timer with a zero interval would starve the loop; Foundation uses 0.1 ms.
constexpr double kMinimumRepeatInterval = 0.0001;
} // namespace

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Block block)
{
    auto timer = std::make_shared<Timer>(Private {}, interval, repeats, std::move(block));
    timer->keepAlive_ = timer;
    timer->arm(Clock::uptime() + timer->interval_);
    return timer;
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, std::function<void()> block)
{
    return scheduled(interval, repeats, Block([block = std::move(block)](Timer&) { block(); }));
}

Timer::Timer(Private, double interval, bool repeats, Block block)
    : interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0))
    , repeats_(repeats)
    , block_(std::move(block))
{
}

Timer::~Timer()
{
    disarm();
}

void Timer::arm(double dueUptime)
{
    dueUptime_ = dueUptime;
    runtime_ = &Runtime::current();
    pending_ = runtime_->schedule(std::max(0.0, dueUptime - Clock::uptime()), [this] {
        pending_ = 0;
        runScheduled();
    });
}

void Timer::disarm()
{
    if (pending_ != 0 && runtime_)
        runtime_->cancel(pending_);
    pending_ = 0;
}

void Timer::runScheduled()
{
    if (!valid_)
        return;
    auto self = shared_from_this(); // the block may drop the owner's last reference
    if (repeats_) {
        const double now = Clock::uptime();
        double next = dueUptime_ + interval_;
        if (next <= now) // missed fires are skipped, the phase is kept
            next = dueUptime_ + interval_ * (std::floor((now - dueUptime_) / interval_) + 1);
        arm(next);
        auto block = block_; // the block may invalidate the timer
        block(*this);
    } else {
        valid_ = false;
        auto block = std::move(block_);
        block_ = nullptr;
        keepAlive_.reset();
        if (block)
            block(*this);
    }
}

void Timer::fire()
{
    if (!valid_)
        return;
    auto self = shared_from_this();
    if (repeats_) {
        auto block = block_;
        block(*this);
    } else {
        disarm();
        valid_ = false;
        auto block = std::move(block_);
        block_ = nullptr;
        keepAlive_.reset();
        if (block)
            block(*this);
    }
}

void Timer::invalidate()
{
    if (!valid_)
        return;
    valid_ = false;
    disarm();
    block_ = nullptr; // a running block is a copy, so this is safe from inside it
    keepAlive_.reset();
}

} // namespace voltaro
