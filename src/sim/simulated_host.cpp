/*
 * Models a laptop battery as an amount of energy that moves at constant power between events. An
 * input change, a dongle output change or the wake-up timer first books the energy that flowed at
 * the old power, then works out the new power and reading, passes a changed reading to the power
 * source and onChange, and arms the next wake-up. That order matters, since the stored reading
 * supplies the power for the stretch just ended.
 */
#include "sim/simulated_host.h"

#include "platform/power/simulated_power_source.h"
#include "platform/runtime/clock.h"
#include "sim/simulated_dongle.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace voltaro {

namespace {

// Non-finite input gives 0, so plus infinity means an empty battery and not a full one; std::clamp
// would let a NaN through into the energy.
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
    if (chargingReport_)
        chargingReport_->invalidate();
    dongle_->onOutputChanged = nullptr;
}

void SimulatedHost::feed(std::shared_ptr<SimulatedPowerSource> source)
{
    source_ = std::move(source);
    publish();
}

void SimulatedHost::publish()
{
    if (!source_)
        return;
    const Reading& r = reading_;
    // The adapter's figures are its contract: what it offers at which voltage, as a system lists them.
    if (r.externalPowerConnected)
        source_->setAdapter(r.adapterWatts, r.adapterVolts, r.adapterWatts / r.adapterVolts);
    else
        source_->setAdapter(std::nullopt, std::nullopt, std::nullopt);
    if (r.usbPdContract) {
        source_->setPdContract(SimulatedPowerSource::PdContract {static_cast<int>(std::lround(r.adapterVolts * 1000)),
            static_cast<int>(std::lround(r.adapterWatts * 1000))});
    } else {
        source_->setPdContract(std::nullopt);
    }
    source_->setLevel(r.level);
    // With a lag of 5 s and charging that begins at 10 s, the old flag is shown until 15 s. A
    // further change in between starts no second timer, so a charge that stops at 12 s never
    // shows.
    if (config_.chargingReportLagSeconds <= 0 || (!chargingReport_ && r.isCharging == reportedCharging_)) {
        reportedCharging_ = r.isCharging;
    } else if (!chargingReport_) {
        // The flag the system shows catches up once the lag has passed, with whatever holds then.
        chargingReport_ = Timer::scheduled(config_.chargingReportLagSeconds, false, [this] {
            chargingReport_.reset();
            reportedCharging_ = reading_.isCharging;
            if (source_)
                source_->setCharging(reportedCharging_);
        });
    }
    source_->setCharging(reportedCharging_);
    source_->setExternalPower(r.externalPowerConnected);
}

void SimulatedHost::start()
{
    if (running_)
        return;
    running_ = true;
    // Steps are counted from here, so a second start is ignored above to keep the grid from
    // shifting.
    gridStart_ = Clock::uptime();
    plan();
}

void SimulatedHost::stop()
{
    running_ = false;
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void SimulatedHost::plan()
{
    if (!running_)
        return;
    const double step = config_.stepSeconds > 0 ? config_.stepSeconds : 1.0;
    const double now = Clock::uptime();
    // The first step after now.
    double next = std::floor((now - gridStart_) / step + 1e-9) + 1;
    const double watts = reading_.batteryWatts;
    const double full = config_.capacityWh;
    std::optional<double> boundaryWh;
    if (watts > 0) {
        const double level = std::floor(exactLevel() + 1e-9);
        boundaryWh = std::min(full, full * (level + 1) / 100.0);
    } else if (watts < 0) {
        const double level = std::floor(exactLevel() + 1e-9);
        // Below `level` percent (or below full while full), down to empty.
        boundaryWh = energyWh_ >= full ? full : std::max(0.0, full * (level - 1e-9) / 100.0);
    }
    if (!boundaryWh) {
        // Steady: nothing changes until an input does.
        if (timer_) {
            timer_->invalidate();
            timer_.reset();
        }
        return;
    }
    // A trickle would put the crossing beyond any run; the model then just looks again much later.
    const double crossing = std::min(lastUptime_ + (*boundaryWh - energyWh_) * 3600.0 / watts, now + 1e7);
    // With 70 Wh at 50 %, charging at 45 W, 51 % lies 0.7 Wh ahead, which takes 56 s. With 1 s
    // steps counted from now, the wake-ups come at steps 54, 55 and 56. The small tolerance keeps
    // rounding from pushing a crossing that falls on a step to the following one.
    const double crossingStep = std::ceil((crossing - gridStart_) / step - 1e-9);
    next = std::max(next, crossingStep - 2);
    const double due = stepTime(next);
    if (timer_ && timer_->isValid() && std::llround(timer_->fireUptime() * 1000) == std::llround(due * 1000))
        return;
    if (timer_)
        timer_->invalidate();
    timer_ = Timer::scheduled(due - now, false, [this] { update(); });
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
    // Books the time up to now first, so that the old power is not applied to the new energy
    // afterwards.
    integrate();
    energyWh_ = config_.capacityWh * clampPercent(percent) / 100.0;
    recompute();
}

double SimulatedHost::exactLevel() const
{
    if (config_.capacityWh <= 0)
        return 0.0;
    double energy = energyWh_;
    if (running_) {
        // As of the last step that has passed, as a model stepped every step would show it.
        const double step = config_.stepSeconds > 0 ? config_.stepSeconds : 1.0;
        const double now = Clock::uptime();
        // Reads between wake-ups extrapolate without storing anything: the energy stays as of
        // lastUptime_, and integrate() later books the whole stretch once.
        const double lastStep = stepTime(std::floor((now - gridStart_) / step + 1e-9));
        if (lastStep > lastUptime_)
            energy = std::clamp(
                energy + reading_.batteryWatts * (lastStep - lastUptime_) / 3600.0, 0.0, config_.capacityWh);
    }
    return energy / config_.capacityWh * 100.0;
}

// Moves the battery's energy on by what flowed since the last update, at the power of that stretch.
void SimulatedHost::integrate()
{
    const double now = Clock::uptime();
    const double elapsed = std::max(0.0, now - lastUptime_);
    lastUptime_ = now;
    // 45 W for 80 s adds 45 * 80 / 3600 = 1 Wh, and the clamp keeps the result between empty and
    // full.
    energyWh_ = std::clamp(energyWh_ + reading_.batteryWatts * elapsed / 3600.0, 0.0, config_.capacityWh);
}

void SimulatedHost::recompute()
{
    const double volts = plugged_ ? dongle_->outputVolts() : 0.0;
    const double available = plugged_ ? dongle_->availableWatts() : 0.0;
    const bool full = energyWh_ >= config_.capacityWh;
    const bool canCharge = volts >= config_.minChargeVolts && !full;
    // At 20 V with 100 W on offer, a load of 8 W and a 45 W charger want 53 W, so 45 W reach the
    // battery and 2.65 A are drawn. At 5 V, below the default charging threshold, only the load
    // counts, and with 5 W on offer the battery supplies the missing 3 W.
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

    // An unchanged reading still needs a new wake-up, as the wake-ups ahead of a crossing change
    // nothing and each arms the one after it.
    if (next == reading_) {
        plan();
        return;
    }
    reading_ = next;
    publish();
    plan();
    if (onChange)
        onChange(reading_);
}

} // namespace voltaro
