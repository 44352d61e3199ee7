#pragma once

#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

#include <QString>

namespace voltaro {

// The automation bridge as the fleet's remote commands use it: every change of the charge, the
// power mode and buffered discharge goes this one road into the control engine. Errors carry one
// of these codes in Error::code (anything else is a plain failure).
class FleetCommandTarget {
public:
    enum ErrorCode {
        notConnected = 1501, // the dongle is not connected
        actionNotApplicable = 1502, // not possible in the current mode (message says why)
        engineNotAvailable = 1503,
        settingsUnavailable = 1504,
    };

    virtual ~FleetCommandTarget() = default;

    // Sets the charge limit (1...100) of the selected device, switching its scheduler off.
    virtual Task<void> setTargetChargePercentage(int percent) = 0;
    // Stops charging for the fleet device `fleetStopDeviceID`.
    virtual Task<void> stopCharging(bool allowBufferedDischargeMode, QString fleetStopDeviceID) = 0;
    // 1 basic 5 V, 2 full USB-PD, 3 half USB-PD.
    virtual Task<void> setPowerMode(int mode) = 0;
    virtual Task<void> setDeviceBufferedDischargeMode(bool enabled) = 0;
    // One forced charge decision (it manages the automation flag itself).
    virtual Task<void> forceTakeChargeAction() = 0;

    // The automation frame around each operation: set before, reset a while after.
    virtual void setExecutionFlag() = 0;
    virtual void scheduleExecutionFlagReset() = 0;

    static Error error(ErrorCode code, const QString& message)
    {
        return Error(ErrorKind::Failed, message, static_cast<int>(code));
    }
    static bool is(const Error& e, ErrorCode code) { return e.code() == static_cast<int>(code); }
};

} // namespace voltaro
