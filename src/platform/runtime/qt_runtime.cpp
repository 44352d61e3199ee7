#include "platform/runtime/qt_runtime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace voltaro {

namespace {
constexpr int kSlotBits = 24;
constexpr std::uint64_t kSlotMask = (std::uint64_t {1} << kSlotBits) - 1;

// Orders the heap by due time, then by scheduling order.
struct Later {
    template <class E> bool operator()(const E& a, const E& b) const
    {
        return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
};
} // namespace

QtRuntime::QtRuntime(double speed, std::optional<Date> start)
    : speed_(speed > 0 ? speed : 1.0)
    , startUptime_(realUptime())
    , startBoottime_(realBoottime())
    , startNow_(start.value_or(realNow()))
    , wallOffset_(start ? start->timeIntervalSince(realNow()) : 0)
{
    if (auto* app = QCoreApplication::instance())
        context_.moveToThread(app->thread());
    timer_.moveToThread(context_.thread());
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] {
        armedFor_ = -1;
        runDue();
    });
}

QtRuntime::~QtRuntime()
{
    timer_.stop();
}

double QtRuntime::realUptime()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts); // stops during suspend, like the platform's uptime
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double QtRuntime::realBoottime()
{
    timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts); // goes on during suspend and never jumps
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Date QtRuntime::realNow()
{
    return Date::fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

Date QtRuntime::now() const
{
    if (speed_ == 1.0)
        return realNow().addingTimeInterval(wallOffset_);
    return startNow_.addingTimeInterval((realUptime() - startUptime_) * speed_);
}

double QtRuntime::uptime() const
{
    return startUptime_ + (realUptime() - startUptime_) * speed_;
}

double QtRuntime::boottime() const
{
    return startBoottime_ + (realBoottime() - startBoottime_) * speed_;
}

void QtRuntime::post(Task task)
{
    posted_.fetch_add(1, std::memory_order_relaxed);
    QMetaObject::invokeMethod(
        &context_,
        [this, task = std::move(task)] {
            posted_.fetch_sub(1, std::memory_order_relaxed);
            task();
        },
        Qt::QueuedConnection);
}

Runtime::TaskId QtRuntime::schedule(double delaySeconds, Task task)
{
    const double delay = std::max(0.0, delaySeconds) / speed_;
    const double due = realUptime() + delay;
    // Deadlines of a second or more may wait a little for a neighbour.
    const double latest = delay >= 1.0 ? due + std::min(delay * 0.05, 1.0) : due;
    std::uint32_t slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        if (slots_.size() > kSlotMask)
            throw std::runtime_error("QtRuntime: too many tasks waiting");
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    const std::uint64_t sequence = ++sequence_;
    Slot& s = slots_[slot];
    s.task = std::move(task);
    s.sequence = sequence;
    s.latest = latest;
    s.live = true;
    ++live_;
    heap_.push_back(Entry {due, latest, sequence, slot});
    std::push_heap(heap_.begin(), heap_.end(), Later {});
    if (heap_.size() > 1024 && heap_.size() > 4 * live_) {
        std::vector<Entry> kept;
        kept.reserve(live_);
        for (const Entry& e : heap_) {
            if (slots_[e.slot].live)
                kept.push_back(e);
            else
                freeSlots_.push_back(e.slot);
        }
        heap_ = std::move(kept);
        std::make_heap(heap_.begin(), heap_.end(), Later {});
    }
    rearm();
    return (sequence << kSlotBits) | slot;
}

void QtRuntime::cancel(TaskId id)
{
    const auto slot = static_cast<std::size_t>(id & kSlotMask);
    if (slot >= slots_.size())
        return;
    Slot& s = slots_[slot];
    if (!s.live || s.sequence != (id >> kSlotBits))
        return;
    s.live = false;
    --live_;
    auto released = std::move(s.task);
    s.task = nullptr;
    // A timer armed for this deadline would wake once for nothing (a reply's time-out cancelled by
    // the reply, every few seconds): it is armed anew for what is left. Later work is not affected.
    if (armedFor_ >= 0 && s.latest <= armedFor_) {
        armedFor_ = -1;
        rearm();
    }
}

bool QtRuntime::hasWorkDue() const
{
    return posted_.load(std::memory_order_relaxed) > 0 || (armedFor_ >= 0 && armedFor_ <= realUptime());
}

double QtRuntime::nextWakeIn() const
{
    return armedFor_ < 0 ? -1 : std::max(0.0, armedFor_ - realUptime());
}

void QtRuntime::discardPending()
{
    timer_.stop();
    armedFor_ = -1;
    // What a task holds may schedule or cancel work as it goes; a few rounds settle that.
    for (int round = 0; round < 8 && (!slots_.empty() || !heap_.empty()); ++round) {
        std::vector<Slot> dropped;
        dropped.swap(slots_);
        heap_.clear();
        freeSlots_.clear();
        live_ = 0;
        dropped.clear();
    }
    timer_.stop();
    armedFor_ = -1;
}

void QtRuntime::popTop()
{
    const std::uint32_t slot = heap_.front().slot;
    std::pop_heap(heap_.begin(), heap_.end(), Later {});
    heap_.pop_back();
    freeSlots_.push_back(slot);
}

void QtRuntime::dropStaleTop()
{
    while (!heap_.empty() && !slots_[heap_.front().slot].live)
        popTop();
}

void QtRuntime::rearm()
{
    dropStaleTop();
    if (heap_.empty()) {
        if (timer_.isActive())
            timer_.stop();
        armedFor_ = -1;
        return;
    }
    // The wake-up serves the earliest deadline by which something must run; whatever else is due
    // by then runs in the same wake-up. Only work due before the first one's deadline can have an
    // earlier deadline of its own, and the heap gives those without visiting the rest.
    double wake = heap_.front().latest;
    std::size_t stack[64];
    std::size_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const std::size_t i = stack[--depth];
        const Entry& e = heap_[i];
        if (e.due >= wake)
            continue;
        if (slots_[e.slot].live)
            wake = std::min(wake, e.latest);
        for (std::size_t child = 2 * i + 1; child <= 2 * i + 2 && child < heap_.size(); ++child)
            if (depth < std::size(stack))
                stack[depth++] = child;
    }
    if (armedFor_ >= 0 && armedFor_ <= wake)
        return; // already armed early enough
    const double ms = std::ceil(std::max(0.0, wake - realUptime()) * 1000.0);
    timer_.start(static_cast<int>(std::min(ms, 2.0e9)));
    armedFor_ = wake;
}

void QtRuntime::runDue()
{
    // Work scheduled while this runs waits for the next wake-up, even with no delay, so that a task
    // that reschedules itself at once cannot keep the event loop from everything else.
    const std::uint64_t last = sequence_;
    const double now = realUptime();
    for (;;) {
        dropStaleTop();
        if (heap_.empty() || heap_.front().due > now || heap_.front().sequence > last)
            break;
        Slot& s = slots_[heap_.front().slot];
        Task task = std::move(s.task);
        s.task = nullptr;
        s.live = false;
        --live_;
        popTop();
        rearm(); // armed for the rest while this task runs (it may run a nested event loop)
        if (task)
            task();
    }
    // The timer may still be armed for work that has just run: armed anew for what is left.
    armedFor_ = -1;
    rearm();
}

} // namespace voltaro
