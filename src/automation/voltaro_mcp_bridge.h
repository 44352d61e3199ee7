#pragma once

#include "automation/mcp_error.h"
#include "engine/decision/charge_action_origin.h"
#include "platform/bluetooth/ble_uuid.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

class ControlEngine;

// The one road by which automation (the desktop automation interface, the fleet's remote
// commands) drives the charge control: the same checks, settings writes and notifications for
// every caller. It holds no state: every operation reads the application's state when it runs.
//
// The charge operations run to their end in one main-queue turn, so they are plain calls; connect
// and disconnect wait for the Bluetooth link and are tasks. Errors are MCPErrors (MCPError::from),
// or a cancellation for the waits. The caller applies the automation frame (inAutomationFrame) to
// the charge operations and to connect; forceTakeChargeAction and triggerSchedulerCheck apply
// it themselves; disconnect and the queries run without it.
class VoltaroMCPBridge {
public:
    static constexpr double kConnectTimeout = 30.0;
    static constexpr double kDisconnectTimeout = 10.0;

    // The instance of the current AppContext.
    static VoltaroMCPBridge& shared();

    // ---- Charge operations ----
    // The limit stored: the one given, or on the laptop dongle the nearest step of 5 %.
    Result<int> setTargetChargePercentage(int limit);
    Result<void> startCharging();
    // The fleet's remote stop passes the fleet device id of its link; everyone else none.
    Result<void> stopCharging(bool allowBufferedDischargeMode, std::optional<QString> fleetStopDeviceID = std::nullopt);
    // Stores the mode and applies it, except while the manual switch holds the output: then it is
    // kept for when the switch is turned off, and the answer says so.
    enum class PowerModeChange { applied, keptForManualSwitch };
    Result<PowerModeChange> setPowerMode(MCPPowerMode mode);
    Result<void> setDeviceBufferedDischargeMode(bool enable);
    Result<void> forceTakeChargeAction(ChargeActionOrigin origin);
    Result<void> triggerSchedulerCheck();
    // The checks of setTargetChargePercentage (stopCharging for 0) alone: its refusal, or
    // nothing when it would go ahead now. Changes nothing.
    Result<void> checkChargeLimit(int limit);

    // ---- The dongle link ----
    // With an identifier only a link that is already up to that dongle succeeds: connecting to one
    // given dongle is not supported.
    Task<void> connectToDevice(std::optional<QUuid> identifier);
    Task<void> disconnectFromDevice();

    // ---- Status queries (never fail, change nothing) ----
    int batteryLevel();
    bool isConnected();
    std::optional<QUuid> connectedDeviceIdentifier();
    std::optional<MCPPowerMode> powerMode();
    std::optional<bool> bufferedDischargeMode();
    QString chargingStatusText();
    QString deviceStatusJSON(); // pretty-printed
    QString schedulerStatusJSON(); // one line

    // The engine check that opens every charge operation: the engine it found.
    Result<std::shared_ptr<ControlEngine>> ensureEngineReady();
    // Posts chargeLimitChangedExternally {"limit"} on a later turn of the main queue.
    static void postChargeLimitChangedExternally(int limit);

private:
    enum class LimitOperation { setTarget, start, stop };
    Result<int> changeLimit(LimitOperation operation, int limit, bool allowBufferedDischargeMode,
        const std::optional<QString>& fleetStopDeviceID);
    Result<std::shared_ptr<ControlEngine>> limitChangeRefusal(LimitOperation operation, int limit);
};

// The automation frame: the execution flag is set before `operation` and reset 2.0 s after it
// ended, whatever its outcome, which reaches the caller unchanged.
Result<void> inAutomationFrame(const std::function<Result<void>()>& operation);
Task<void> inAutomationFrame(Task<void> operation);

} // namespace voltaro
