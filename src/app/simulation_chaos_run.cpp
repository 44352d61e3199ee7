#include "app/simulation_chaos_run.h"

#include "app/simulation_rig.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"
#include "engine/decision/battery_floor.h"
#include "engine/decision/output_precedence.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/timer.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

QString at(double seconds)
{
    const auto minutes = static_cast<long long>(std::floor(seconds / 60));
    return formatC("%lldd %02lld:%02lld", minutes / 1440, (minutes / 60) % 24, minutes % 60);
}

QString minutesOf(double seconds)
{
    return formatC("%.1f min", seconds / 60);
}

} // namespace

SimulationChaosRun::SimulationChaosRun(SimulationRig& rig, Options options,
    std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake, std::function<void(const QString&)> print)
    : rig_(rig)
    , options_(options)
    , chaos_(std::make_unique<SimulatedChaos>(
          rig.field(), rig.dongleIdentifier(), options.faultsPerHour, options.seed, std::move(sleepWake)))
    , print_(std::move(print))
{
    chaos_->onStart = [this](SimulatedChaos::Kind kind, const QString& detail) {
        if (kind == SimulatedChaos::Kind::sleep)
            sleepBegan();
        if (print_)
            print_(QStringLiteral("chaos: start %1 %2 at %3").arg(SimulatedChaos::name(kind), detail, at(elapsed())));
    };
    chaos_->onEnd = [this](SimulatedChaos::Kind kind) {
        if (kind == SimulatedChaos::Kind::sleep)
            sleepEnded();
        lastFaultEndedAt_ = Clock::uptime();
        controlAnchor_ = lastFaultEndedAt_;
        if (print_)
            print_(QStringLiteral("chaos: end %1 at %2").arg(SimulatedChaos::name(kind), at(elapsed())));
    };
}

SimulationChaosRun::~SimulationChaosRun()
{
    if (sampler_)
        sampler_->invalidate();
}

double SimulationChaosRun::elapsed() const
{
    return Clock::uptime() - startedAt_;
}

void SimulationChaosRun::start()
{
    startedAt_ = Clock::uptime();
    lastFaultEndedAt_ = startedAt_; // the first connection gets the same grace
    controlAnchor_ = startedAt_;
    sampler_ = Timer::scheduled(kSampleInterval, true, [this] { sample(); });
    chaos_->start();
}

void SimulationChaosRun::stop()
{
    chaos_->stop();
    if (sampler_)
        sampler_->invalidate();
    sampler_.reset();
}

void SimulationChaosRun::sleepBegan()
{
    SimulatedHost& host = rig_.host();
    host.update();
    ++figures_.sleeps;
    sleep_ = {};
    sleep_.active = true;
    sleep_.began = Clock::uptime();
    // Out of reach: out of range, refusing, or never reached yet (no dongle known to take a plan).
    sleep_.outOfReach = chaos_->isActive(SimulatedChaos::Kind::linkDrop)
        || chaos_->isActive(SimulatedChaos::Kind::refusedConnection) || !everInControl_;
    sleep_.letGo = letGo();
    sleep_.unplugged = !host.adapterPlugged();
    // What the plan armed now is made of: the floor ranks first.
    const auto engine = rig_.engine();
    sleep_.floorPlan = engine && outputPrecedence(*engine).authority == OutputAuthority::batteryFloor;
    sleep_.floorCeiling = static_cast<double>(unwatchedFloorCeiling());
    sleep_.aboveAtStart = levelRaisedByReset_ || levelRaisedAwakeUnwatched_ || levelRaisedUnreachable_
        || host.exactLevel() > sleepLevel(static_cast<double>(rig_.limitInForce())) + 3;
}

double SimulationChaosRun::sleepLevel(double limit) const
{
    const double level = std::max(limit, static_cast<double>(BatteryFloor::kReleaseLevel));
    return sleep_.floorPlan ? std::max(level, sleep_.floorCeiling) : level;
}

void SimulationChaosRun::sleepEnded()
{
    if (!sleep_.active)
        return;
    sleep_.active = false;
    if (!sleep_.above || sleep_.aboveAtStart)
        return;
    ++(sleep_.reset             ? figures_.sleepsAboveAfterReset
            : sleep_.outOfReach ? figures_.sleepsAboveOutOfReach
            : sleep_.letGo      ? figures_.sleepsAboveLetGo
                                : figures_.sleepsAboveOthers);
}

// The adapter out, the link given up, the output passing power with no timer: the dongle let go of
// on an unplug.
bool SimulationChaosRun::letGo() const
{
    return !rig_.host().adapterPlugged() && leftPassingPower();
}

bool SimulationChaosRun::leftPassingPower() const
{
    const SimulatedDongle& dongle = rig_.dongle();
    return !dongle.isConnected() && dongle.timerMode() == 0 && dongle.outputOn();
}

bool SimulationChaosRun::inControl() const
{
    const SimulatedDongle& dongle = rig_.dongle();
    const auto engine = rig_.engine();
    if (!dongle.isConnected() || !engine || !engine->controlEngineRunning.get() || !engine->initialQueriesComplete)
        return false;
    // The buffered hold keeps the output on through a pause; otherwise the output follows the decision.
    if (engine->lastDesiredChargingState.get())
        return dongle.outputOn();
    return !dongle.outputOn() || engine->wasPausedWithPDMO1.get();
}

void SimulationChaosRun::sample()
{
    SimulatedHost& host = rig_.host();
    host.update();
    const SimulatedDongle& dongle = rig_.dongle();
    const double now = Clock::uptime();
    const double level = host.exactLevel();
    const auto& reading = host.reading();
    figures_.faults = chaos_->faultsStarted();
    figures_.highestLevel = std::max(figures_.highestLevel, level);

    const bool fault = chaos_->anyActive();
    const bool linkUp = dongle.isConnected();
    const bool outside = !fault && now - lastFaultEndedAt_ > kControlGrace;
    const auto current = SettingsStore::shared().currentSettings();
    // Judged against the level in force, as the status line names it: a schedule's base and top-up
    // levels are the limit while they hold.
    const double limit = static_cast<double>(rig_.limitInForce());
    // The floor charges to its release level whatever the limit.
    const double charged = std::max(limit, static_cast<double>(BatteryFloor::kReleaseLevel));
    const double drop = current ? static_cast<double>(current->allowedChargeDrop) : 3.0;
    const bool charging = reading.batteryWatts > 0;
    const auto first = [this](double& at) {
        if (at < 0)
            at = elapsed();
    };

    everInControl_ = everInControl_ || inControl();
    const bool asleep = chaos_->isActive(SimulatedChaos::Kind::sleep);
    if (level <= charged + 3) {
        levelRaisedByReset_ = false;
        levelRaisedAwakeUnwatched_ = false;
        levelRaisedUnreachable_ = false;
    } else if (dongle.timerWipedByReset()) {
        levelRaisedByReset_ = true;
    } else if (!linkUp && !asleep && charging) {
        // The plan left while awake ends passing power: a link gone for long charges past the limit,
        // and a sleep that follows without the link cannot be given a plan that brings it back.
        levelRaisedAwakeUnwatched_ = true;
    } else if (asleep && (sleep_.outOfReach || sleep_.letGo)) {
        levelRaisedUnreachable_ = true;
    }
    if (asleep && sleep_.active) {
        sleep_.unplugged = sleep_.unplugged || !host.adapterPlugged();
        // A let-go that an unplug just before the sleep had under way ends in the sleep's first
        // moments, with the link: by then the adapter may be back, the dongle passing power as it
        // was let go of (Voltaro's own plan for a sleep on battery).
        if (now - sleep_.began <= kSleepBeginning && sleep_.unplugged && leftPassingPower())
            sleep_.letGo = true;
        sleep_.reset = sleep_.reset || dongle.timerWipedByReset();
        sleep_.above = sleep_.above || level > sleepLevel(limit) + 3;
    }
    if (asleep) {
        figures_.highestLevelAsleep = std::max(figures_.highestLevelAsleep, level);
        // A sleep begun above the level has nothing to keep it below: its plan only brings it down.
        // The floor's plan charges past the limit by design: its sleeps are judged by the count alone.
        if (!dongle.timerWipedByReset() && !levelRaisedByReset_ && !levelRaisedAwakeUnwatched_
            && !levelRaisedUnreachable_ && !sleep_.outOfReach && !sleep_.letGo && !sleep_.aboveAtStart
            && !sleep_.floorPlan) {
            figures_.highestLevelAsleepTimerKept = std::max(figures_.highestLevelAsleepTimerKept, level);
            if (level > sleepLevel(limit) + 3)
                first(figures_.firstAsleepAboveLimitKeptAt);
        }
    }
    // Asleep, the plan charges to the level the sleep is judged by.
    if (level > (asleep && sleep_.active ? sleepLevel(limit) : charged) + 1 && charging) {
        if (outside) {
            first(figures_.firstAboveLimitAt);
            (linkUp ? figures_.aboveLimitLinkUpSeconds : figures_.aboveLimitLinkDownSeconds) += kSampleInterval;
        } else {
            first(figures_.firstAboveLimitInFaultAt);
            (asleep ? figures_.aboveLimitSleepSeconds : figures_.aboveLimitOtherFaultSeconds) += kSampleInterval;
            if (dongle.timerMode() != 0)
                figures_.aboveLimitInFaultTimerRunningSeconds += kSampleInterval;
            else if (dongle.timerWipedByReset())
                figures_.aboveLimitInFaultAfterResetSeconds += kSampleInterval;
        }
    }
    if (outside && host.adapterPlugged() && !charging) {
        if (level < limit - drop - 1) {
            first(figures_.firstBelowDropAt);
            figures_.belowDropSeconds += kSampleInterval;
        }
        if (reading.level == 0) {
            first(figures_.firstAtZeroAt);
            figures_.atZeroSeconds += kSampleInterval;
        }
    }

    // Charging up from below it (plugged in flat) is the adapter doing its work, and so are the first
    // moments after the plug-in, while the connection is checked and the charge starts.
    if (!host.adapterPlugged())
        unpluggedAt_ = now;
    const bool pluggedAndNotCharging = host.adapterPlugged() && now - unpluggedAt_ > kControlGrace && !charging;
    if (pluggedAndNotCharging && level < kLowestPluggedLevel) {
        first(figures_.firstBelowFloorPluggedAt);
        figures_.belowFloorPluggedSeconds += kSampleInterval;
    }
    if (reading.level == 0 && pluggedAndNotCharging) {
        if (atZeroSince_ < 0)
            atZeroSince_ = now;
        figures_.longestAtZeroPlugged = std::max(figures_.longestAtZeroPlugged, now - atZeroSince_);
    } else {
        atZeroSince_ = -1;
    }

    if (fault || inControl()) {
        controlAnchor_ = now;
    } else if (now - controlAnchor_ > figures_.longestToControl) {
        figures_.longestToControl = now - controlAnchor_;
        figures_.longestToControlEndedAt = elapsed();
    }
}

QString SimulationChaosRun::summaryLine() const
{
    const auto& f = figures_;
    // A figure that is not zero says when it first grew, so that the run's log can be read there.
    const auto text = [](double seconds, double firstAt = -1) {
        QString out = minutesOf(seconds);
        if (seconds > 0 && firstAt >= 0)
            out += QStringLiteral(" (first at ") + at(firstAt) + QLatin1Char(')');
        return out.toUtf8();
    };
    return formatC("Chaos: %d faults at %g per hour (seed %llu); outside faults and their first 2 min: charging "
                   "above limit + 1%% %s with the link up and %s with the link down, below the allowed drop on the "
                   "adapter and not charging %s, at 0%% on the adapter %s; longest from a fault's end to control "
                   "again: %s (ended at %s); highest level %.1f%%; longest at 0%% with the adapter plugged and not "
                   "charging: %s; while faults ran and their first 2 min: charging above limit + 1%% %s during "
                   "sleeps and %s during link and other faults (of both, %s with a timer running in the dongle and "
                   "%s after a factory reset wiped its timer), highest level asleep %.1f%% (%.1f%% while no factory "
                   "reset had wiped the dongle's timer or left the battery above limit + 3%%, nor a link fault while "
                   "awake, nor the dongle out of reach or let go of as the sleep began, in sleeps begun at or below "
                   "limit + 3%% and not at the battery floor%s); sleeps that passed limit + "
                   "3%%: %d of %d (%d after a factory reset, %d with the dongle out of reach as the sleep began, %d "
                   "let go of on an unplug before it, %d others); below 4.5%% with the adapter plugged, faults or "
                   "not: %s",
        f.faults, options_.faultsPerHour, static_cast<unsigned long long>(options_.seed),
        text(f.aboveLimitLinkUpSeconds, f.firstAboveLimitAt).constData(), text(f.aboveLimitLinkDownSeconds).constData(),
        text(f.belowDropSeconds, f.firstBelowDropAt).constData(), text(f.atZeroSeconds, f.firstAtZeroAt).constData(),
        text(f.longestToControl).constData(), at(std::max(0.0, f.longestToControlEndedAt)).toUtf8().constData(),
        f.highestLevel, text(f.longestAtZeroPlugged).constData(),
        text(f.aboveLimitSleepSeconds, f.firstAboveLimitInFaultAt).constData(),
        text(f.aboveLimitOtherFaultSeconds, f.aboveLimitSleepSeconds > 0 ? -1 : f.firstAboveLimitInFaultAt).constData(),
        text(f.aboveLimitInFaultTimerRunningSeconds).constData(),
        text(f.aboveLimitInFaultAfterResetSeconds).constData(), f.highestLevelAsleep, f.highestLevelAsleepTimerKept,
        f.firstAsleepAboveLimitKeptAt >= 0
            ? (QStringLiteral(", first above it at ") + at(f.firstAsleepAboveLimitKeptAt)).toUtf8().constData()
            : "",
        f.sleepsAboveAfterReset + f.sleepsAboveOutOfReach + f.sleepsAboveLetGo + f.sleepsAboveOthers, f.sleeps,
        f.sleepsAboveAfterReset, f.sleepsAboveOutOfReach, f.sleepsAboveLetGo, f.sleepsAboveOthers,
        text(f.belowFloorPluggedSeconds, f.firstBelowFloorPluggedAt).constData());
}

} // namespace voltaro
