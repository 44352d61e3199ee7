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
    // Whether setTargetChargePercentage (stopCharging for 0) would refuse `limit` now: the same
    // error, and nothing changed. A bundle is checked whole before any of it is written.
    virtual Result<void> checkChargeLimit(int limit) = 0;

    // The automation frame around each operation: set before, reset a while after.
    virtual void setExecutionFlag() = 0;
    virtual void scheduleExecutionFlagReset() = 0;

    static Error error(ErrorCode code, const QString& message)
    {
        return Error(ErrorKind::Failed, message, static_cast<int>(code));
    }
    static bool is(const Error& e, ErrorCode code) { return e.code() == static_cast<int>(code); }

    // The errors without a reason of their own, in the bridge's words.
    static Error notConnectedError()
    {
        return error(notConnected, QStringLiteral("Voltaro is not connected to any device."));
    }
    static Error settingsUnavailableError()
    {
        return error(settingsUnavailable, QStringLiteral("Device settings are currently unavailable."));
    }
    // What a failure line says: the bridge's description. An error that carries a reason (not
    // applicable, no engine) has the reason as its message, which a skip line shows alone.
    static QString description(const Error& e)
    {
        const QString& reason = e.message();
        const QString sentence = reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.');
        if (is(e, actionNotApplicable))
            return QStringLiteral("The action is not applicable: ") + sentence;
        if (is(e, engineNotAvailable))
            return QStringLiteral("The charge control is not available: ") + sentence;
        return reason;
    }
};

} // namespace voltaro
