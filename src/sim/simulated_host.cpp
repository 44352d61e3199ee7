#include "sim/simulated_host.h"

#include "platform/runtime/clock.h"
#include "sim/simulated_dongle.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

double clampPercent(double percent)
{
    return std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
}

} // namespace

SimulatedHost::SimulatedHost(std::shared_ptr<SimulatedDongle> dongle)
    : SimulatedHost(std::move(dongle), Config {})
{
}

SimulatedHost::SimulatedHost(std::shared_ptr<SimulatedDongle> dongle, Config config)
    : dongle_(std::move(dongle))
    , config_(config)
    , plugged_(config.adapterPlugged)
    , energyWh_(config.capacityWh * clampPercent(config.startLevel) / 100.0)
    , lastUptime_(Clock::uptime())
{
    dongle_->onOutputChanged = [this] { update(); };
    recompute();
}

SimulatedHost::~SimulatedHost()
{
    stop();
    dongle_->onOutputChanged = nullptr;
}

void SimulatedHost::start()
{
    if (timer_)
        return;
    timer_ = Timer::scheduled(config_.stepSeconds, true, [this] { update(); });
}

void SimulatedHost::stop()
{
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void SimulatedHost::update()
{
    integrate();
    recompute();
}

void SimulatedHost::unplugAdapter()
{
    integrate();
    plugged_ = false;
    recompute();
}

void SimulatedHost::plugAdapter()
{
    integrate();
    plugged_ = true;
    recompute();
}

void SimulatedHost::setLoadWatts(double watts)
{
    integrate();
    config_.loadWatts = std::isfinite(watts) ? std::max(0.0, watts) : 0.0;
    recompute();
}

void SimulatedHost::setLevel(double percent)
{
    integrate();
    energyWh_ = config_.capacityWh * clampPercent(percent) / 100.0;
    recompute();
}

double SimulatedHost::exactLevel() const
{
    return config_.capacityWh > 0 ? energyWh_ / config_.capacityWh * 100.0 : 0.0;
}

// Moves the battery's energy on by what flowed since the last update, at the power of that stretch.
void SimulatedHost::integrate()
{
    const double now = Clock::uptime();
    const double elapsed = std::max(0.0, now - lastUptime_);
    lastUptime_ = now;
    energyWh_ = std::clamp(energyWh_ + reading_.batteryWatts * elapsed / 3600.0, 0.0, config_.capacityWh);
}

void SimulatedHost::recompute()
{
    const double volts = plugged_ ? dongle_->outputVolts() : 0.0;
    const double available = plugged_ ? dongle_->availableWatts() : 0.0;
    const bool full = energyWh_ >= config_.capacityWh;
    const bool canCharge = volts >= config_.minChargeVolts && !full;
    const double wanted = config_.loadWatts + (canCharge ? config_.maxChargeWatts : 0.0);
    const double drawn = std::min(available, wanted);
    double batteryWatts = drawn - config_.loadWatts;
    if (energyWh_ <= 0 && batteryWatts < 0)
        batteryWatts = 0; // an empty battery gives nothing more

    dongle_->setOutputCurrent(volts > 0 ? drawn / volts : 0.0);

    Reading next;
    // The system rounds down, so a reported 80 % means the battery really holds 80 %.
    next.level = static_cast<int>(std::floor(exactLevel() + 1e-9));
    next.isCharging = batteryWatts > 1e-9;
    next.externalPowerConnected = volts > 0;
    next.fullyCharged = full && volts > 0;
    next.adapterWatts = available;
    next.adapterVolts = volts;
    next.adapterAmps = volts > 0 ? drawn / volts : 0.0;
    next.usbPdContract = volts > 5.0;
    next.batteryWatts = batteryWatts;

    const bool changed = !(next == reading_);
    reading_ = next;
    if (changed && onChange)
        onChange(reading_);
}

} // namespace voltaro
