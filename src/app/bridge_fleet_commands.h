#pragma once

#include "fleet/fleet_command_target.h"

namespace voltaro {

// The fleet's remote commands go the automation bridge's road into the control engine: the same
// checks, settings writes and notifications as a command from the desktop.
class BridgeFleetCommands : public FleetCommandTarget {
public:
    Task<void> setTargetChargePercentage(int percent) override;
    Task<void> stopCharging(bool allowBufferedDischargeMode, QString fleetStopDeviceID) override;
    Task<void> setPowerMode(int mode) override;
    Task<void> setDeviceBufferedDischargeMode(bool enabled) override;
    Task<void> forceTakeChargeAction() override;
    Result<void> checkChargeLimit(int limit) override;
    void setExecutionFlag() override;
    void scheduleExecutionFlagReset() override;

    // The fleet's form of a bridge error: its own code where it has one; the message is the
    // bridge's reason where the error carries one, else its description.
    static Error toFleetError(const Error& error);
};

} // namespace voltaro
