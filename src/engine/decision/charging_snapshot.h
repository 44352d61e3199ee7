#pragma once

namespace voltaro {

// The inputs of one charge decision. Only lives for one decision.
struct ChargingSnapshot {
    int soc = -1; // percent; -1 while no level has been accepted
    bool isCharging = false; // power flows into the host
    int temperature = -1; // degrees Celsius, -1 unknown; carried, never decided on
    int cutoffTemperature = 60; // carried with the inputs, never decided on
    int allowedChargeDrop = 1; // percentage points below the limit before charging resumes
    int chargeLimit = 90; // the device's own limit, percent
    bool schedulerActive = false; // the scheduler drives charging
    int schedulerBaseLevel = 0;
    int schedulerTopupLevel = 0;
    bool chargingSchedulerEnabled = false; // the user enabled the scheduler for this device

    // The limit in force: the device limit, or the live scheduler's base or top-up level while a
    // schedule drives charging for this device.
    int activeLimit() const;

    bool operator==(const ChargingSnapshot&) const = default;
};

} // namespace voltaro
