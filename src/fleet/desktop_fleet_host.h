#pragma once

#include "fleet/fleet_host.h"

namespace voltaro {

// The fleet's view of this computer: the battery manager, the Bluetooth manager, the settings
// and the most recent control engine.
class DesktopFleetHost final : public FleetHost {
public:
    std::optional<int> batteryLevel() override;
    std::optional<bool> isCharging() override;
    std::optional<bool> externalPowerConnected() override;
    bool dongleConnected() override;
    std::optional<SettingsStruct> selectedRecord() override;
    bool engineExists() override;
    bool engineRunning() override;
    std::optional<std::uint64_t> engineSerial() override;
    // The running engine's own view of a fleet stop, the one its charging card shows.
    std::optional<bool> fleetStopConfirmed() override;
    bool engineChargingIntentionallyPaused() override;
    bool lastCommandedDischarging() override;
    std::optional<PowerSample> powerSample() override;
    double lastPDSupplyVolts() override { return 0; }
    std::uint64_t connectionGeneration() override;
    std::optional<QString> knownDongleUUID() override;
    QString modelIdentifier() override;
    QString modelName() override;
    std::optional<QString> vendorIdentifier() override;
    QString appVersion() override;
    void requestTelemetry() override;
    void startSilentReconnection() override;
};

} // namespace voltaro
