// Minimal definitions of the command-layer members that the engine core calls, so that the core
// builds and runs before the reply handler, the translation and the send path exist. Each one is
// replaced by its real definition in the command-layer files; delete it from here when it lands.

#include "engine/control_engine.h"

#include "engine/engine_ble_link.h"

namespace voltaro {

std::pair<QString, QStringList> ControlEngine::translatePowerAction(const PowerActionRequest& request)
{
    switch (request.action) {
    case PowerAction::powerOff:
        return {
            QStringLiteral("AT+PIO20"), request.isPDDevice ? QStringList {QStringLiteral("AT+PDMO1")} : QStringList {}};
    case PowerAction::lowPower:
        return {QStringLiteral("AT+PDMO1"), {}};
    case PowerAction::powerOn:
        break;
    }
    if (!request.isPDDevice)
        return {QStringLiteral("AT+PIO21"), {}};
    if (request.schedulerOverride)
        return {QStringLiteral("AT+PIO21"), {QStringLiteral("AT+PDMO1")}};
    if (request.lowBatterySafety)
        return {QStringLiteral("AT+PIO21"), {QStringLiteral("AT+PDMO2")}};
    if (request.powerMode == 2 || request.powerMode == 3) {
        QStringList list;
        if (request.forceResendPDMO2)
            list << QStringLiteral("AT+PDMO1");
        list << QStringLiteral("AT+PDMO2")
             << (request.powerMode == 3 ? QStringLiteral("AT+HALF1") : QStringLiteral("AT+HALF0"));
        return {QStringLiteral("AT+PIO21"), list};
    }
    if (request.powerMode == 1)
        return {QStringLiteral("AT+PIO21"), {QStringLiteral("AT+PDMO1")}};
    return {QStringLiteral("AT+PIO21"), {}};
}

void ControlEngine::sendCommandsIfNeeded(const ChargingCommandPlan& commands, Date, ChargeActionOrigin origin)
{
    const QString originText = chargeActionOriginText(origin);
    for (const auto& c : commands.powerModeCommands)
        ble->sendMessage(c, originText);
    if (!commands.finalCommand.isEmpty())
        ble->sendMessage(commands.finalCommand, originText);
    for (const auto& c : commands.failsafeCommands + commands.auxiliaryCommands)
        ble->sendMessage(c, originText);
}

void ControlEngine::handleOKCommand(const QString&, const std::optional<QString>&, bool) { }

void ControlEngine::stopZeroWattsWhileChargingMonitoring()
{
    if (zeroWattsWhileChargingTimer)
        zeroWattsWhileChargingTimer->invalidate();
    zeroWattsWhileChargingTimer.reset();
}

bool ControlEngine::noTrickleHardwareLatched() const
{
    return false;
}

bool ControlEngine::hasMacPDRamp() const
{
    return macPDRamp != nullptr;
}

void ControlEngine::macPDRampTransmitted(const QString&, Date) { }

void ControlEngine::resetMacLaptopActiveFailsafe() { }

} // namespace voltaro
