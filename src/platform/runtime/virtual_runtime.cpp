/*
 * Simulates time over a heap of due work. Posted and scheduled tasks both enter through add(), and
 * advance() drains them one at a time with runOne(), which moves the clock to each due time. One
 * mutex guards the heap, the slots and the free list, while the clock values are atomics read
 * without it. Wall time, uptime and boottime all derive from the same millisecond counter, each
 * with its own offset.
 */
#include "platform/runtime/virtual_runtime.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace voltaro {

namespace {
// A loop that keeps posting work at the same instant would never let time move on.
constexpr std::size_t kMaxTasksPerInstant = 1'000'000;
// A task id is the sequence above the slot index.
constexpr int kSlotBits = 24;
constexpr std::uint64_t kSlotMask = (std::uint64_t {1} << kSlotBits) - 1;

// The standard heap functions keep the greatest element in front, so comparing by "later" puts the
// earliest there. Of two entries due at 5 ms with sequences 2 and 7, sequence 2 runs first.
struct Later {
    template <class E> bool operator()(const E& a, const E& b) const
    {
        return a.dueMs != b.dueMs ? a.dueMs > b.dueMs : a.sequence > b.sequence;
    }
};
} // namespace

VirtualRuntime::VirtualRuntime(Date start)
    : wallOffset_(start.timeIntervalSinceReferenceDate())
{
}

Date VirtualRuntime::now() const
{
    return Date::fromReferenceSeconds(wallOffset_.load(std::memory_order_relaxed)
        + static_cast<double>(nowMs_.load(std::memory_order_relaxed)) / 1000.0);
}

double VirtualRuntime::uptime() const
{
    // Uptime starts at an arbitrary positive value, like a machine that has been up for a while.
    return 1000.0 + static_cast<double>(nowMs_.load(std::memory_order_relaxed)) / 1000.0;
}

// Leads uptime() by the total time suspended: after advance(5) and suspend(60) on a new runtime,
// uptime is 1005 and boottime 1065.
double VirtualRuntime::boottime() const
{
    return 1000.0 + suspendedSeconds_.load(std::memory_order_relaxed)
        + static_cast<double>(nowMs_.load(std::memory_order_relaxed)) / 1000.0;
}

Runtime::TaskId VirtualRuntime::add(std::int64_t dueMs, Task task)
{
    std::uint32_t slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        // The index must fit the low 24 bits of the id, or it would run into the sequence.
        if (slots_.size() > kSlotMask)
            throw std::runtime_error("VirtualRuntime: too many tasks waiting");
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    // Counting starts at 1, so the first task, in slot 0, gets id 16777216, and 0 is left for
    // Timer to mean nothing scheduled.
    const std::uint64_t sequence = ++sequence_;
    Slot& s = slots_[slot];
    s.task = std::move(task);
    s.sequence = sequence;
    s.live = true;
    ++live_;
    heap_.push_back(Entry {dueMs, sequence, slot});
    std::push_heap(heap_.begin(), heap_.end(), Later {});
    // Cancelled entries wait for their due time; when they far outnumber the live ones (long
    // delays cancelled over and over), they go at once.
    if (heap_.size() > 1024 && heap_.size() > 4 * live_) {
        std::vector<Entry> kept;
        kept.reserve(live_);
        // A dropped entry hands back its slot here, since releaseTop() will not see it.
        for (const Entry& e : heap_) {
            if (slots_[e.slot].live && slots_[e.slot].sequence == e.sequence)
                kept.push_back(e);
            else
                freeSlots_.push_back(e.slot);
        }
        heap_ = std::move(kept);
        std::make_heap(heap_.begin(), heap_.end(), Later {});
    }
    return (sequence << kSlotBits) | slot;
}

void VirtualRuntime::releaseTop()
{
    const std::uint32_t slot = heap_.front().slot;
    std::pop_heap(heap_.begin(), heap_.end(), Later {});
    heap_.pop_back();
    freeSlots_.push_back(slot);
}

void VirtualRuntime::dropStaleTop() const
{
    // Checking live is enough: a slot is not reused until its entry has left the heap, so the
    // front entry still owns it.
    auto* self = const_cast<VirtualRuntime*>(this);
    while (!heap_.empty() && !slots_[heap_.front().slot].live)
        self->releaseTop();
}

void VirtualRuntime::post(Task task)
{
    std::lock_guard lock(mutex_);
    add(nowMs_.load(std::memory_order_relaxed), std::move(task));
}

Runtime::TaskId VirtualRuntime::schedule(double delaySeconds, Task task)
{
    std::lock_guard lock(mutex_);
    // Rounds to the nearest millisecond: a delay of 0.0126 s falls due 13 ms from now.
    const auto delayMs = static_cast<std::int64_t>(std::llround(std::max(0.0, delaySeconds) * 1000.0));
    return add(nowMs_.load(std::memory_order_relaxed) + delayMs, std::move(task));
}

void VirtualRuntime::cancel(TaskId id)
{
    // Outlives the lock below because captures may own objects whose destructors call cancel()
    // again, as Timer's does, and the mutex is not recursive.
    Task released;
    {
        std::lock_guard lock(mutex_);
        const auto slot = static_cast<std::size_t>(id & kSlotMask);
        if (slot >= slots_.size())
            return;
        Slot& s = slots_[slot];
        // Once a task has run or been cancelled, its slot is dead or carries a newer sequence, so
        // a late cancel cannot hit the slot's next task.
        if (!s.live || s.sequence != (id >> kSlotBits))
            return;
        s.live = false;
        released = std::move(s.task); // captures go now, outside the lock
        s.task = nullptr;
        --live_;
    }
}

bool VirtualRuntime::runOne(std::int64_t limitMs)
{
    Task task;
    {
        std::lock_guard lock(mutex_);
        dropStaleTop();
        if (heap_.empty() || heap_.front().dueMs > limitMs)
            return false;
        const Entry top = heap_.front();
        Slot& s = slots_[top.slot];
        task = std::move(s.task);
        s.task = nullptr;
        s.live = false;
        --live_;
        releaseTop();
        if (top.dueMs > nowMs_.load(std::memory_order_relaxed))
            nowMs_.store(top.dueMs, std::memory_order_relaxed);
    }
    // Runs without the lock, so the task can itself post, schedule or cancel on this runtime.
    if (task)
        task();
    return true;
}

void VirtualRuntime::advance(double seconds)
{
    // Fixed before the loop, yet work added on the way still runs if due by then: from 0,
    // advance(2) with a task at 500 ms that schedules another 1 s later runs them at 500 and 1500,
    // then ends at 2000.
    const std::int64_t target = nowMs_.load(std::memory_order_relaxed)
        + static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000.0));
    std::int64_t instant = -1;
    std::size_t atInstant = 0;
    while (runOne(target)) {
        const std::int64_t now = nowMs_.load(std::memory_order_relaxed);
        if (now != instant) {
            instant = now;
            atInstant = 0;
        } else if (++atInstant > kMaxTasksPerInstant) {
            throw std::runtime_error("VirtualRuntime: work keeps rescheduling itself without time passing");
        }
    }
    if (target > nowMs_.load(std::memory_order_relaxed))
        nowMs_.store(target, std::memory_order_relaxed);
}

bool VirtualRuntime::runNext()
{
    std::int64_t due;
    {
        std::lock_guard lock(mutex_);
        dropStaleTop();
        if (heap_.empty())
            return false;
        due = heap_.front().dueMs;
    }
    const std::int64_t now = nowMs_.load(std::memory_order_relaxed);
    advance(static_cast<double>(std::max<std::int64_t>(0, due - now)) / 1000.0);
    return true;
}

std::optional<double> VirtualRuntime::nextDueIn() const
{
    std::lock_guard lock(mutex_);
    dropStaleTop();
    if (heap_.empty())
        return std::nullopt;
    return static_cast<double>(std::max<std::int64_t>(0, heap_.front().dueMs - nowMs_.load(std::memory_order_relaxed)))
        / 1000.0;
}

std::size_t VirtualRuntime::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return live_;
}

void VirtualRuntime::setNow(Date date)
{
    // Chooses the offset that makes now() return `date` at this instant: after 90 s of running,
    // that is `date` minus 90.
    wallOffset_.store(
        date.timeIntervalSinceReferenceDate() - static_cast<double>(nowMs_.load(std::memory_order_relaxed)) / 1000.0,
        std::memory_order_relaxed);
}

void VirtualRuntime::suspend(double seconds)
{
    wallOffset_.store(wallOffset_.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
    suspendedSeconds_.store(
        suspendedSeconds_.load(std::memory_order_relaxed) + std::max(0.0, seconds), std::memory_order_relaxed);
}

} // namespace voltaro
