#pragma once

#include "fleet/fleet_command_target.h"

namespace voltaro {

// Interim, until the automation bridge is built: the fleet's remote commands have no road into
// the control engine yet, so each one is refused as not possible here.
class NoAutomationBridgeYet : public FleetCommandTarget {
public:
    Task<void> setTargetChargePercentage(int) override { return refuse(); }
    Task<void> stopCharging(bool, QString) override { return refuse(); }
    Task<void> setPowerMode(int) override { return refuse(); }
    Task<void> setDeviceBufferedDischargeMode(bool) override { return refuse(); }
    Task<void> forceTakeChargeAction() override { return refuse(); }
    void setExecutionFlag() override { }
    void scheduleExecutionFlagReset() override { }

private:
    static Task<void> refuse()
    {
        co_return error(actionNotApplicable, QStringLiteral("Remote commands are not available in this build."));
    }
};

} // namespace voltaro
