#pragma once

#include "platform/runtime/runtime.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace voltaro {

// A runtime whose time moves only when told. advance() runs due work in due-time order, then in
// the order it was posted or scheduled, at millisecond resolution, and sets the clock to each
// task's due time while it runs. Used by the tests and by the simulated demo at full speed.
class VirtualRuntime final : public Runtime {
public:
    // 2026-03-10 09:00:00 UTC: a weekday away from daylight-saving changes.
    static constexpr Date kDefaultStart = Date::fromReferenceSeconds(794826000.0);

    explicit VirtualRuntime(Date start = kDefaultStart);

    Date now() const override;
    double uptime() const override;
    double boottime() const override;
    void post(Task task) override; // safe from any thread
    TaskId schedule(double delaySeconds, Task task) override;
    void cancel(TaskId id) override;
    bool fasterThanRealTime() const override { return true; }

    // Moves time forward by `seconds`, running everything that falls due on the way.
    void advance(double seconds);
    // Runs what is due now, including work that this work posts.
    void runPending() { advance(0); }
    // Jumps to the next due task and runs everything due then; false when nothing is scheduled.
    bool runNext();
    // Seconds until the next scheduled task, if any.
    std::optional<double> nextDueIn() const;
    std::size_t pendingCount() const;

    // Sets the wall clock (as when the user changes the time); uptime, boottime and the schedule stay.
    void setNow(Date date);
    // A system suspend: the wall clock and boottime move on, uptime and timers do not.
    void suspend(double seconds);

private:
    // Work waits in a binary heap ordered by (due millisecond, sequence); the work itself sits in
    // a reusable slot. A cancelled task only empties its slot: its heap entry is dropped when it
    // comes up (or when stale entries pile up), so cancelling costs no search.
    struct Entry {
        std::int64_t dueMs;
        std::uint64_t sequence;
        std::uint32_t slot;
    };
    struct Slot {
        Task task;
        std::uint64_t sequence = 0;
        bool live = false;
    };

    TaskId add(std::int64_t dueMs, Task task); // with the lock held
    void releaseTop(); // pops the heap's first entry and frees its slot; with the lock held
    void dropStaleTop() const; // with the lock held
    bool runOne(std::int64_t limitMs);

    mutable std::mutex mutex_;
    std::atomic<std::int64_t> nowMs_ {0};
    std::atomic<double> wallOffset_ {0}; // wall seconds at uptime 0
    std::atomic<double> suspendedSeconds_ {0}; // boottime ahead of uptime
    std::uint64_t sequence_ = 0;
    mutable std::vector<Entry> heap_;
    mutable std::vector<Slot> slots_;
    mutable std::vector<std::uint32_t> freeSlots_;
    std::size_t live_ = 0;
};

} // namespace voltaro
