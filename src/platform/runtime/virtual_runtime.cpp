#include "platform/runtime/virtual_runtime.h"

#include <cmath>
#include <stdexcept>

namespace voltaro {

namespace {
// A loop that keeps posting work at the same instant would never let time move on.
constexpr std::size_t kMaxTasksPerInstant = 1'000'000;
} // namespace

VirtualRuntime::VirtualRuntime(Date start)
    : wallOffset_(start.timeIntervalSinceReferenceDate())
{
}

Date VirtualRuntime::now() const
{
    std::lock_guard lock(mutex_);
    return Date::fromReferenceSeconds(wallOffset_ + static_cast<double>(nowMs_) / 1000.0);
}

double VirtualRuntime::uptime() const
{
    std::lock_guard lock(mutex_);
    // Uptime starts at an arbitrary positive value, like a machine that has been up for a while.
    return 1000.0 + static_cast<double>(nowMs_) / 1000.0;
}

double VirtualRuntime::boottime() const
{
    std::lock_guard lock(mutex_);
    return 1000.0 + suspendedSeconds_ + static_cast<double>(nowMs_) / 1000.0;
}

void VirtualRuntime::post(Task task)
{
    std::lock_guard lock(mutex_);
    tasks_.emplace(Key {nowMs_, ++sequence_}, std::move(task));
}

Runtime::TaskId VirtualRuntime::schedule(double delaySeconds, Task task)
{
    std::lock_guard lock(mutex_);
    const auto delayMs = static_cast<std::int64_t>(std::llround(std::max(0.0, delaySeconds) * 1000.0));
    const Key key {nowMs_ + delayMs, ++sequence_};
    tasks_.emplace(key, std::move(task));
    ids_.emplace(key.second, key);
    return key.second;
}

void VirtualRuntime::cancel(TaskId id)
{
    std::lock_guard lock(mutex_);
    auto it = ids_.find(id);
    if (it == ids_.end())
        return;
    tasks_.erase(it->second);
    ids_.erase(it);
}

bool VirtualRuntime::runOne(std::int64_t limitMs)
{
    Task task;
    {
        std::lock_guard lock(mutex_);
        auto it = tasks_.begin();
        if (it == tasks_.end() || it->first.first > limitMs)
            return false;
        nowMs_ = std::max(nowMs_, it->first.first);
        ids_.erase(it->first.second);
        task = std::move(it->second);
        tasks_.erase(it);
    }
    if (task)
        task();
    return true;
}

void VirtualRuntime::advance(double seconds)
{
    std::int64_t target;
    {
        std::lock_guard lock(mutex_);
        target = nowMs_ + static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000.0));
    }
    std::int64_t instant = -1;
    std::size_t atInstant = 0;
    while (runOne(target)) {
        std::lock_guard lock(mutex_);
        if (nowMs_ != instant) {
            instant = nowMs_;
            atInstant = 0;
        } else if (++atInstant > kMaxTasksPerInstant) {
            throw std::runtime_error("VirtualRuntime: work keeps rescheduling itself without time passing");
        }
    }
    std::lock_guard lock(mutex_);
    nowMs_ = std::max(nowMs_, target);
}

bool VirtualRuntime::runNext()
{
    std::int64_t due;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty())
            return false;
        due = tasks_.begin()->first.first;
    }
    std::int64_t now;
    {
        std::lock_guard lock(mutex_);
        now = nowMs_;
    }
    advance(static_cast<double>(std::max<std::int64_t>(0, due - now)) / 1000.0);
    return true;
}

std::optional<double> VirtualRuntime::nextDueIn() const
{
    std::lock_guard lock(mutex_);
    if (tasks_.empty())
        return std::nullopt;
    return static_cast<double>(std::max<std::int64_t>(0, tasks_.begin()->first.first - nowMs_)) / 1000.0;
}

std::size_t VirtualRuntime::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void VirtualRuntime::setNow(Date date)
{
    std::lock_guard lock(mutex_);
    wallOffset_ = date.timeIntervalSinceReferenceDate() - static_cast<double>(nowMs_) / 1000.0;
}

void VirtualRuntime::suspend(double seconds)
{
    std::lock_guard lock(mutex_);
    wallOffset_ += seconds;
    suspendedSeconds_ += std::max(0.0, seconds);
}

} // namespace voltaro
