#pragma once

#include "platform/runtime/main_queue.h"

#include <QString>
#include <QUuid>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace voltaro {

class SimulatedDongleField;
class SimulatedSleepWakeMonitor;

// A small generator of our own (splitmix64): a seed gives the same faults on every machine and
// library version, which the standard distributions do not promise.
class ChaosRandom {
public:
    explicit ChaosRandom(std::uint64_t seed)
        : state_(seed)
    {
    }
    std::uint64_t next();
    double uniform(); // [0, 1)
    double uniform(double low, double high);
    double logUniform(double low, double high); // as likely 1-10 as 10-100
    double exponential(double mean);
    int below(int n); // 0 .. n-1
    bool chance(double p) { return uniform() < p; }

private:
    std::uint64_t state_;
};

// Random faults of the field a dongle and its laptop meet, injected into the simulated world at a
// given rate per hour, reproducible from a seed: the dongle goes out of range or refuses
// connections, loses, garbles, truncates or delays its replies, ignores its switch commands, is
// reset to factory settings; the laptop is unplugged, sleeps, or its load changes. Each fault has
// a start and an end; at most one of each kind runs at a time.
class SimulatedChaos {
public:
    enum class Kind {
        linkDrop,
        refusedConnection,
        lostReplies,
        garbledReplies,
        truncatedReplies,
        delayedReplies,
        ignoredCommands,
        unplugged,
        sleep,
        loadChange,
        factoryReset,
    };
    static constexpr int kKindCount = 11;
    static QString name(Kind kind);

    // `dongle` is the one that powers the field's laptop; `sleepWake` may be null (no sleeps then).
    SimulatedChaos(SimulatedDongleField& field, QUuid dongle, double faultsPerHour, std::uint64_t seed,
        std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake = nullptr);
    ~SimulatedChaos();
    SimulatedChaos(const SimulatedChaos&) = delete;
    SimulatedChaos& operator=(const SimulatedChaos&) = delete;

    // A fault began (with what it does and for how long) or ended.
    std::function<void(Kind, const QString& detail)> onStart;
    std::function<void(Kind)> onEnd;

    void start();
    // Ends every running fault and injects no more.
    void stop();

    bool anyActive() const;
    bool isActive(Kind kind) const { return active_[index(kind)]; }
    int faultsStarted() const { return started_; }

    // Starts a fault of `kind` for `seconds` now (tests and scripted runs).
    void inject(Kind kind, double seconds);

private:
    static std::size_t index(Kind kind) { return static_cast<std::size_t>(kind); }
    void scheduleNext();
    void startRandomFault();
    double drawDuration(Kind kind);
    QString begin(Kind kind);
    void end(Kind kind);
    void applyRadio();
    void applyLoad();

    SimulatedDongleField& field_;
    QUuid dongle_;
    double faultsPerHour_;
    ChaosRandom random_;
    std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake_;
    std::array<bool, kKindCount> active_ {};
    std::array<WorkItem, kKindCount> endings_ {};
    WorkItem next_;
    WorkItem fallingAsleep_;
    bool asleep_ = false; // the radio is down and the load is low
    bool silenced_ = false; // the dongle's advertisements are not heard
    bool running_ = false;
    int started_ = 0;
    double baseLoadWatts_ = 0;
    double changedLoadWatts_ = 0;
};

} // namespace voltaro
