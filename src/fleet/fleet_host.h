#pragma once

#include "common/settings_struct.h"

#include <QString>
#include <optional>

namespace voltaro {

// What the fleet link reads of this host and its dongle, and the two things it asks of the link.
// Main thread only. The desktop implementation reads the battery manager, the Bluetooth manager,
// the settings and the most recent control engine; tests give a fake.
class FleetHost {
public:
    struct PowerSample {
        std::optional<double> volts;
        std::optional<double> amps;
        double watts = 0;
    };

    virtual ~FleetHost() = default;

    // Battery: refreshed when the cache is older than half a second.
    virtual std::optional<int> batteryLevel() = 0;
    virtual std::optional<bool> isCharging() = 0;
    virtual std::optional<bool> externalPowerConnected() = 0;

    virtual bool dongleConnected() = 0;
    // The selected device's settings record, or none.
    virtual std::optional<SettingsStruct> selectedRecord() = 0;

    // The most recent control engine: exists, runs, and the dongle confirmed a fleet stop.
    virtual bool engineExists() = 0;
    virtual bool engineRunning() = 0;
    // The serial number of the most recent control engine, or none: another number is another
    // engine, also when it runs the same link.
    virtual std::optional<std::uint64_t> engineSerial() = 0;
    virtual std::optional<bool> fleetStopConfirmed() = 0;
    virtual bool engineChargingIntentionallyPaused() = 0;
    virtual bool lastCommandedDischarging() = 0;
    // The latest power sample of the current connection, or none.
    virtual std::optional<PowerSample> powerSample() = 0;
    // The last USB-PD supply voltage the dongle reported (0 when unknown).
    virtual double lastPDSupplyVolts() = 0;
    // Raised at every new dongle connection.
    virtual std::uint64_t connectionGeneration() = 0;

    // The dongle most recently connected (from the known devices), upper case.
    virtual std::optional<QString> knownDongleUUID() = 0;

    // The host's model identifier, model name, and a stable per-installation identifier.
    virtual QString modelIdentifier() = 0;
    virtual QString modelName() = 0;
    virtual std::optional<QString> vendorIdentifier() = 0;
    virtual QString appVersion() = 0;

    // Asks the dongle for fresh readings ("AT+STAT").
    virtual void requestTelemetry() = 0;
    // Starts the running engine's silent reconnection, when it has one.
    virtual void startSilentReconnection() = 0;
};

} // namespace voltaro
