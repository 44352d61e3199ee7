#pragma once

#include "platform/runtime/timer.h"

#include <functional>
#include <memory>

namespace voltaro {

class SimulatedDongle;
class SimulatedPowerSource;

// A laptop behind the simulated dongle: a battery of a given capacity, a steady load, and a charger
// that takes what the dongle delivers. At USB-PD level 2 it draws up to the adapter's contract
// (load plus charging); on the 5 V path it draws what it can towards its load but never charges;
// with the output off, or its cable pulled, it runs on the battery.
//
// The model moves with the runtime's uptime in steps of `stepSeconds`, and every change of the
// dongle's output brings it up to date at once. Between changes the power is steady, so the model
// works out when the next whole percent (or a full or empty battery) falls on a step, and wakes
// only then (and the two steps before, which keep the step's place among other work). It tells the dongle the current
// it draws, so the dongle's telemetry and energy counter follow.
class SimulatedHost {
public:
    struct Config {
        double capacityWh = 70.0;
        double startLevel = 50.0; // percent
        double loadWatts = 8.0; // what the system uses
        double maxChargeWatts = 45.0; // the most the battery takes
        double minChargeVolts = 9.0; // the charger does not charge below this input voltage
        double stepSeconds = 1.0;
        bool adapterPlugged = true;
        // How long the system's charging flag trails the battery (a battery driver that reports
        // its status a few seconds late); the other figures follow at once.
        double chargingReportLagSeconds = 0;
    };

    // What the host's power readings show.
    struct Reading {
        int level = 0; // whole percent, as the system reports it
        bool isCharging = false;
        bool externalPowerConnected = false;
        bool fullyCharged = false;
        double adapterWatts = 0; // the power on offer at the input; 0 with nothing connected
        double adapterVolts = 0;
        double adapterAmps = 0; // the current drawn now
        bool usbPdContract = false; // fed above 5 V, through a negotiated contract
        double batteryWatts = 0; // into the battery; negative while discharging
        bool operator==(const Reading&) const = default;
    };

    SimulatedHost(std::shared_ptr<SimulatedDongle> dongle, Config config);
    explicit SimulatedHost(std::shared_ptr<SimulatedDongle> dongle);
    ~SimulatedHost();
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    // Called whenever a reading differs from the one before.
    std::function<void(const Reading&)> onChange;

    // Makes `source` show this host: level, charging, external power, adapter and contract, now and
    // on every change, so the battery code reads the host as it would read the system.
    void feed(std::shared_ptr<SimulatedPowerSource> source);

    // Starts or stops the stepping (the model is still brought up to date by dongle changes).
    void start();
    void stop();
    // Brings the model to the current time.
    void update();

    void unplugAdapter();
    void plugAdapter();
    bool adapterPlugged() const { return plugged_; }
    void setLoadWatts(double watts);
    void setLevel(double percent);

    const Reading& reading() const { return reading_; }
    double exactLevel() const; // percent
    const Config& config() const { return config_; }
    SimulatedDongle& dongle() { return *dongle_; }

private:
    void integrate();
    void recompute();
    void publish();
    // Arms the wake-up for the next step at which the reading can change.
    void plan();
    double stepTime(double index) const { return gridStart_ + index * config_.stepSeconds; }

    std::shared_ptr<SimulatedDongle> dongle_;
    Config config_;
    bool plugged_;
    double energyWh_;
    double lastUptime_;
    Reading reading_;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<Timer> chargingReport_;
    bool reportedCharging_ = false;
    bool running_ = false;
    double gridStart_ = 0; // uptime of step 0
    std::shared_ptr<SimulatedPowerSource> source_;
};

} // namespace voltaro
