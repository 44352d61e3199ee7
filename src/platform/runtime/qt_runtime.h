#pragma once

#include "platform/runtime/runtime.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <optional>
#include <vector>

namespace voltaro {

// The production runtime: the Qt event loop of the main thread. With a `speed` above 1 both clocks
// run that many times faster than real time and delays shrink to match (the simulated demo); the
// wall clock then starts at the real time of construction, unless it is given a start.
//
// Scheduled work waits in one heap, and one Qt timer is armed to the earliest of it, so work that
// falls due together wakes the process once. Work is never run early. Delays under a second are
// kept to the millisecond; work of a second or more may run up to 5 % late (at most a second),
// which lets nearby deadlines share a wake-up.
class QtRuntime final : public Runtime {
public:
    // `start`: what the wall clock reads at start, where it is not the real time (a simulated world
    // that goes on where its last run left it); it then runs on from there at `speed`.
    explicit QtRuntime(double speed = 1.0, std::optional<Date> start = std::nullopt);
    ~QtRuntime() override;

    Date now() const override;
    double uptime() const override;
    double boottime() const override;
    void post(Task task) override; // safe from any thread
    TaskId schedule(double delaySeconds, Task task) override; // main thread
    void cancel(TaskId id) override; // main thread
    void discardPending() override; // main thread
    bool hasWorkDue() const override;
    bool fasterThanRealTime() const override { return speed_ > 1.0; }
    // How far ahead the next wake-up is, in real seconds, or -1 with nothing waiting.
    double nextWakeIn() const;

private:
    struct Entry {
        double due; // real monotonic seconds
        double latest; // when it must have run by
        std::uint64_t sequence;
        std::uint32_t slot;
    };
    struct Slot {
        Task task;
        std::uint64_t sequence = 0;
        double latest = 0; // the deadline by which it must run
        bool live = false;
    };

    static double realUptime();
    static double realBoottime();
    static Date realNow();

    void dropStaleTop();
    void popTop();
    void rearm();
    void runDue();

    double speed_;
    double startUptime_;
    double startBoottime_;
    Date startNow_;
    double wallOffset_ = 0; // seconds the wall clock reads ahead of the real one, at speed 1
    QObject context_;
    QTimer timer_;
    double armedFor_ = -1; // the deadline the Qt timer is armed to, or -1
    std::atomic<int> posted_ {0}; // posted work not run yet
    std::uint64_t sequence_ = 0;
    std::vector<Entry> heap_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> freeSlots_;
    std::size_t live_ = 0;
};

} // namespace voltaro
