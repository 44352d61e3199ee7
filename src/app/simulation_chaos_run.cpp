#include "app/simulation_chaos_run.h"

#include "app/simulation_rig.h"
#include "common/settings_store.h"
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
        if (print_)
            print_(QStringLiteral("chaos: start %1 %2 at %3").arg(SimulatedChaos::name(kind), detail, at(elapsed())));
    };
    chaos_->onEnd = [this](SimulatedChaos::Kind kind) {
        lastFaultEndedAt_ = Clock::uptime();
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
    const bool free = !fault && linkUp && now - lastFaultEndedAt_ >= kResumeGrace;
    const auto current = SettingsStore::shared().currentSettings();
    const double limit = static_cast<double>(rig_.chargeLimit());
    const double drop = current ? static_cast<double>(current->allowedChargeDrop) : 3.0;

    if (free && level > limit + 1 && reading.batteryWatts >= 0) {
        if (figures_.firstAboveLimitAt < 0)
            figures_.firstAboveLimitAt = elapsed();
        figures_.aboveLimitSeconds += kSampleInterval;
    }
    if (free && host.adapterPlugged() && level < limit - drop - 1 && reading.batteryWatts <= 0) {
        if (figures_.firstBelowDropAt < 0)
            figures_.firstBelowDropAt = elapsed();
        figures_.belowDropSeconds += kSampleInterval;
    }

    if (reading.level == 0 && host.adapterPlugged()) {
        if (atZeroSince_ < 0)
            atZeroSince_ = now;
        figures_.longestAtZeroPlugged = std::max(figures_.longestAtZeroPlugged, now - atZeroSince_);
    } else {
        atZeroSince_ = -1;
    }

    if (!fault && !linkUp) {
        if (linkDownSince_ < 0)
            linkDownSince_ = now;
        if (now - linkDownSince_ > figures_.longestLinkDownAfterFault) {
            figures_.longestLinkDownAfterFault = now - linkDownSince_;
            figures_.longestLinkDownEndedAt = elapsed();
        }
    } else {
        linkDownSince_ = -1;
    }
}

QString SimulationChaosRun::summaryLine() const
{
    const auto& f = figures_;
    return formatC("Chaos: %d faults at %g per hour (seed %llu); above limit + 1%% with the link up and no fault "
                   "active: %s; highest level %.1f%%; longest at 0%% with the adapter plugged: %s; longest with the "
                   "link down after a fault ended: %s; below the allowed drop, plugged, link up and no fault: %s",
        f.faults, options_.faultsPerHour, static_cast<unsigned long long>(options_.seed),
        minutesOf(f.aboveLimitSeconds).toUtf8().constData(), f.highestLevel,
        minutesOf(f.longestAtZeroPlugged).toUtf8().constData(),
        minutesOf(f.longestLinkDownAfterFault).toUtf8().constData(),
        minutesOf(f.belowDropSeconds).toUtf8().constData());
}

} // namespace voltaro
