#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace voltaro {

class SimulatedChaos;
class SimulatedSleepWakeMonitor;
class SimulationRig;
class Timer;

// Faults injected into a running simulation, and what they did to the battery. It samples the
// simulated laptop every few seconds and keeps the figures that tell whether the limit held: the
// time the battery sat above the limit, or below the allowed drop, while nothing stopped the
// application from acting (the link up, no fault running, and a few minutes given after the last
// fault to take control again), and how long the link stayed down once faults were over.
class SimulationChaosRun {
public:
    struct Options {
        double faultsPerHour = 1;
        std::uint64_t seed = 1;
    };

    struct Figures {
        int faults = 0;
        double aboveLimitSeconds = 0; // above limit + 1 % and not coming down, the application free to act
        double belowDropSeconds = 0; // below limit - drop - 1 %, plugged and not charging, free to act
        double highestLevel = 0;
        double longestAtZeroPlugged = 0; // at 0 % with the adapter plugged, whatever the cause
        double longestLinkDownAfterFault = 0; // no fault running, the link down
        double firstAboveLimitAt = -1; // simulated seconds since the start, -1: never
        double firstBelowDropAt = -1;
        double longestLinkDownEndedAt = -1;
    };

    // A grace the application gets after a fault to reconnect and take control again.
    static constexpr double kResumeGrace = 5 * 60;
    static constexpr double kSampleInterval = 10;

    // `sleepWake` is the monitor the application was built with, or null for no sleeps. `print`
    // takes the "chaos: start ..." and "chaos: end ..." lines.
    SimulationChaosRun(SimulationRig& rig, Options options, std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake,
        std::function<void(const QString&)> print);
    ~SimulationChaosRun();
    SimulationChaosRun(const SimulationChaosRun&) = delete;
    SimulationChaosRun& operator=(const SimulationChaosRun&) = delete;

    void start();
    // Ends the running faults; the figures stay.
    void stop();

    const Figures& figures() const { return figures_; }
    SimulatedChaos& chaos() { return *chaos_; }
    QString summaryLine() const;

private:
    void sample();
    double elapsed() const;

    SimulationRig& rig_;
    Options options_;
    std::unique_ptr<SimulatedChaos> chaos_;
    std::function<void(const QString&)> print_;
    std::shared_ptr<Timer> sampler_;
    Figures figures_;
    double startedAt_ = 0; // uptime
    double lastFaultEndedAt_ = 0; // uptime
    double linkDownSince_ = -1; // uptime at which the link was down with no fault running
    double atZeroSince_ = -1;
};

} // namespace voltaro
