/*
 * Passes the fleet's commands to the shared VoltaroMCPBridge and turns its errors into errors the
 * fleet knows. Each command calls the bridge first and then hands the result to finished, which
 * delivers it as a Task. The execution flag is separate: no command raises or lowers it, so the
 * caller has to do so around them.
 */
#include "app/bridge_fleet_commands.h"

#include "automation/automation_execution_state.h"
#include "automation/mcp_error.h"
#include "automation/voltaro_mcp_bridge.h"

namespace voltaro {

namespace {

// The bridge call has already run when this is entered, since its result is the argument. The
// result is taken by value so that it lives in the coroutine's frame; a reference could dangle. On
// success any value it carries is dropped.
template <class T> Task<void> finished(Result<T> result)
{
    if (!result.ok())
        co_return BridgeFleetCommands::toFleetError(result.error());
    co_return {};
}

} // namespace

Error BridgeFleetCommands::toFleetError(const Error& error)
{
    const auto mcp = MCPError::from(error);
    // Only bridge errors are translated; any other error goes through unchanged.
    if (!mcp)
        return error;
    switch (mcp->kind) {
    case MCPError::Case::notConnected:
        return FleetCommandTarget::error(notConnected, mcp->description());
    case MCPError::Case::actionNotApplicable:
        // The fleet logs the reason, which is the bridge's own text.
        return FleetCommandTarget::error(actionNotApplicable, mcp->text);
    case MCPError::Case::engineNotAvailable:
        return FleetCommandTarget::error(engineNotAvailable, mcp->text);
    case MCPError::Case::settingsUnavailable:
        return FleetCommandTarget::error(settingsUnavailable, mcp->description());
    default:
        return Error(ErrorKind::Failed, mcp->description());
    }
}

Task<void> BridgeFleetCommands::setTargetChargePercentage(int percent)
{
    return finished(VoltaroMCPBridge::shared().setTargetChargePercentage(percent));
}

Task<void> BridgeFleetCommands::stopCharging(bool allowBufferedDischargeMode, QString fleetStopDeviceID)
{
    return finished(VoltaroMCPBridge::shared().stopCharging(allowBufferedDischargeMode, fleetStopDeviceID));
}

Task<void> BridgeFleetCommands::setPowerMode(int mode)
{
    // An unknown code stops here and never reaches the bridge's setPowerMode. The refusal is made
    // as a bridge error so that it goes through the same conversion as the others.
    const auto powerMode = mcpPowerModeFromCode(mode);
    if (!powerMode)
        return finished(
            Result<void>(MCPError::operationFailed(QStringLiteral("Unknown power mode %1").arg(mode)).toError()));
    return finished(VoltaroMCPBridge::shared().setPowerMode(*powerMode));
}

Task<void> BridgeFleetCommands::setDeviceBufferedDischargeMode(bool enabled)
{
    return finished(VoltaroMCPBridge::shared().setDeviceBufferedDischargeMode(enabled));
}

Task<void> BridgeFleetCommands::forceTakeChargeAction()
{
    return finished(VoltaroMCPBridge::shared().forceTakeChargeAction(ChargeActionOrigin::mcpForceTakeChargeAction));
}

Result<void> BridgeFleetCommands::checkChargeLimit(int limit)
{
    // Despite its name, this is ok when the limit is accepted.
    const auto refusal = VoltaroMCPBridge::shared().checkChargeLimit(limit);
    if (!refusal.ok())
        return toFleetError(refusal.error());
    return {};
}

void BridgeFleetCommands::setExecutionFlag()
{
    // Only raises the flag; lowering it is left to scheduleExecutionFlagReset, which the caller
    // must call afterwards.
    AutomationExecutionState::shared().setMCPIntentExecutionState(true);
}

void BridgeFleetCommands::scheduleExecutionFlagReset()
{
    scheduleMCPIntentExecutionReset();
}

} // namespace voltaro
