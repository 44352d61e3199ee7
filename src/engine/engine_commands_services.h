#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace voltaro {

class ControlEngine;

// The power command whose outcome the power-outcome supervision watches.
enum class PowerCmd { pdmo2, pdmo1, pio20, pio21 };
QString powerCmdName(PowerCmd command);

// What the reply handler and the send path call of the power-delivery supervision, the desktop
// output control, the fleet status and the plug-event handling, and of the host (adapter reading,
// local notification). Registered in the AppContext by the code that implements them; without one
// the defaults below apply: no ramp, no supervision, no desktop card, the output commands go
// straight to the queue, and the self-commanded power-on marker and the stale plug confirmation
// work as the engine needs them.
class CommandLayerServices {
public:
    virtual ~CommandLayerServices() = default;

    static CommandLayerServices& shared();

    // Power-outcome supervision.
    virtual void startPowerOutcomeMonitoring(ControlEngine& engine, PowerCmd command);
    virtual void stopPowerOutcomeMonitoringNoPowerExpected(ControlEngine& engine);
    virtual void startPostPauseVoltageCheck(ControlEngine& engine);
    virtual void cancelPostPauseVoltageCheck(ControlEngine& engine);
    virtual void applyStoredPowerMode(ControlEngine& engine, bool force);

    // Desktop USB-PD ramp and output operations of the laptop dongle.
    virtual void startMacPDRamp(ControlEngine& engine);
    virtual void sendMacPDRampCommands(ControlEngine& engine, const QStringList& failsafeCommands);
    virtual void selectMacBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now);
    virtual void resumeMacOutput(
        ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin);
    virtual void markMacChargeLimitCutPending(ControlEngine& engine);
    virtual void sendMacChargeLimitCut(ControlEngine& engine);
    virtual bool isFleetStopActive(ControlEngine& engine);

    // Desktop card and fleet status fed by the replies.
    virtual void recordFleetPowerSample(ControlEngine& engine, const std::optional<QString>& payload);
    virtual void updateMacChargingCard(ControlEngine& engine, const std::optional<QString>& payload);
    virtual void noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn);
    virtual void noteFleetLowPowerReport(ControlEngine& engine, std::int64_t pdLevel);

    // Plug-event handling: a power-on the engine commanded itself, and a plug confirmation armed
    // against a pause that was never commanded.
    virtual void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin);
    virtual void cancelStalePlugConfirmation(ControlEngine& engine, const QString& command, const QString& origin);

    // The host's external adapter voltage in mV, or none when the host does not report it.
    virtual std::optional<int> adapterMillivolts();
    // Replaces a shown notification of the same identifier and shows this one at once with the
    // default sound; the completion gets the error text of a failed request.
    virtual void showLocalNotification(const QString& identifier, const QString& title, const QString& body,
        std::function<void(std::optional<QString> error)> completion);
};

} // namespace voltaro
