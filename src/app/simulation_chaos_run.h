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
// simulated laptop every few seconds and keeps the figures that tell whether the limit held outside
// the faults: a fault, and the first minutes after it, are the only time the application may lose
// hold of the dongle; once they are over it has to be connected again with its decision carried out.
class SimulationChaosRun {
public:
    struct Options {
        double faultsPerHour = 1;
        std::uint64_t seed = 1;
    };

    // Seconds of simulated time unless said otherwise. "Outside faults" means no fault running and
    // more than kControlGrace since the last one ended. "Limit" is the level in force: a schedule's
    // base or top-up level while it holds one, and never below the floor's release level, to which the
    // floor charges whatever the limit; for a sleep begun while the floor held, the higher of that and
    // the level the floor's plan for nobody watching charges to.
    struct Figures {
        int faults = 0;
        // Charging (positive battery watts) above limit + 1 % outside faults, the link up or down.
        double aboveLimitLinkUpSeconds = 0;
        double aboveLimitLinkDownSeconds = 0;
        // More than 1 % below limit - allowed drop (the reading's resolution), the adapter plugged and
        // the battery not charging, outside faults.
        double belowDropSeconds = 0;
        // At 0 % with the adapter plugged and the battery not charging, outside faults.
        double atZeroSeconds = 0;
        double highestLevel = 0;
        // Charging above limit + 1 % while a fault runs or in its first 2 minutes: during a sleep of the
        // laptop (the everyday case), and during any other fault (the link's above all).
        double aboveLimitSleepSeconds = 0;
        double aboveLimitOtherFaultSeconds = 0;
        // Of those minutes: with a timer running in the dongle, and with none since a factory reset
        // wiped what the dongle held.
        double aboveLimitInFaultTimerRunningSeconds = 0;
        double aboveLimitInFaultAfterResetSeconds = 0;
        double firstAboveLimitInFaultAt = -1;
        double highestLevelAsleep = 0;
        // In sleeps begun at or below limit + 3 % and not at the battery floor (whose plan charges past
        // the limit by design: the counts below judge those), while no factory reset had wiped the
        // dongle's timer, nor left the battery above limit + 3 %, nor the plan left while awake in a
        // long link fault.
        double highestLevelAsleepTimerKept = 0;
        double firstAsleepAboveLimitKeptAt = -1; // the first time that level passed limit + 3 %
        // Sleeps, and those that passed limit + 3 % from at or below it, by what left the dongle its
        // plan: a factory reset during the sleep, the dongle out of reach (out of range, refusing, or
        // not reached since the start) as the sleep began, so that the plan left while awake runs on,
        // the dongle let go of on an unplug before the sleep or in its first minute (the adapter came
        // back while the laptop slept), or none of these.
        int sleeps = 0;
        int sleepsAboveAfterReset = 0;
        int sleepsAboveOutOfReach = 0;
        int sleepsAboveLetGo = 0;
        int sleepsAboveOthers = 0;
        // At 0 % with the adapter plugged and not charging, faults or not (from 2 minutes after a
        // plug-in, as the figure below 4.5 %)
        double longestAtZeroPlugged = 0;
        // Below 4.5 % with the adapter plugged and the battery not charging, faults or not, after the
        // first 2 min of a plug-in: what a user counts against a laptop that should never run low on
        // its charger (the floor switches the output on at 5 %).
        double belowFloorPluggedSeconds = 0;
        double firstBelowFloorPluggedAt = -1;
        // The longest time, with no fault running, from a fault's end (or from losing control without
        // one) to control again: the dongle connected to a running engine whose last decision the
        // dongle's output carries out.
        double longestToControl = 0;
        double firstAboveLimitAt = -1; // simulated seconds since the start, -1: never
        double firstBelowDropAt = -1;
        double firstAtZeroAt = -1;
        double longestToControlEndedAt = -1;
    };

    // How long after a fault the application may take to be in control again.
    static constexpr double kControlGrace = 2 * 60;
    static constexpr double kSampleInterval = 10;
    static constexpr double kLowestPluggedLevel = 4.5;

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
    bool inControl() const;

    double lastFaultEndedAt_ = 0; // uptime
    // Uptime of the fault's end or the last sample in control or in a fault: the start of a stretch
    // without control.
    double controlAnchor_ = 0;
    double atZeroSince_ = -1;
    double unpluggedAt_ = -1e9; // uptime of the last sample with the adapter unplugged
    // A factory reset let the battery charge above limit + 3 % and it has not fallen back since:
    // nothing Voltaro arms can take it lower sooner.
    bool levelRaisedByReset_ = false;
    // The same after the plan left while awake charged past limit + 3 % with the link gone.
    bool levelRaisedAwakeUnwatched_ = false;
    // The same after a sleep begun with the dongle out of reach, or let go of, charged past it.
    bool levelRaisedUnreachable_ = false;
    // The sleep under way, as it began and as it went.
    struct SleepCourse {
        bool active = false;
        double began = 0;
        bool outOfReach = false;
        bool letGo = false;
        bool unplugged = false; // the adapter out as it began, or seen out since
        bool aboveAtStart = false;
        bool reset = false;
        bool above = false;
        // Begun while the battery floor held: the plan charges past the limit to the floor's own
        // level for nobody watching.
        bool floorPlan = false;
        double floorCeiling = 0;
    };
    // The level a sleep is judged by: the limit in force, or the floor's release level where the
    // floor charges to it, or for a sleep begun under the floor the level its plan charges to.
    double sleepLevel(double limit) const;
    SleepCourse sleep_;
    void sleepBegan();
    void sleepEnded();
    bool letGo() const;
    // The link given up, the output passing power with no timer, whatever the adapter does now.
    bool leftPassingPower() const;
    // How long after a sleep begins a let-go still counts as the sleep's beginning.
    static constexpr double kSleepBeginning = 60;
    // Whether the engine has been in control at all: a sleep before then has no dongle to take a plan.
    bool everInControl_ = false;
};

} // namespace voltaro
