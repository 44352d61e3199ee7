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
// local notification). Registered in the AppContext by the composition root.
class CommandLayerServices {
public:
    virtual ~CommandLayerServices() = default;

    static CommandLayerServices& shared();

    // Power-outcome supervision.
    virtual void startPowerOutcomeMonitoring(ControlEngine& engine, PowerCmd command) = 0;
    virtual void stopPowerOutcomeMonitoringNoPowerExpected(ControlEngine& engine) = 0;
    virtual void startPostPauseVoltageCheck(ControlEngine& engine) = 0;
    virtual void cancelPostPauseVoltageCheck(ControlEngine& engine) = 0;
    // A 5 V hold left standing while the output is meant on is released.
    virtual void mendFiveVoltHoldWhileCharging(ControlEngine& engine) { (void)engine; }
    // The dongle reports its output off in a pause: a 5 V hold serves nothing more and is released.
    virtual void releaseFiveVoltHoldOfPause(ControlEngine& engine) { (void)engine; }
    // The user's choice of mode; it waits while the manual switch holds the output.
    virtual void applyStoredPowerMode(ControlEngine& engine, bool force) = 0;
    // A recovery's or the floor's retry of the stored USB-PD mode, sent wherever the order of
    // precedence lets power on.
    virtual void retryStoredPowerMode(ControlEngine& engine) = 0;

    // Desktop USB-PD ramp and output operations of the laptop dongle.
    virtual void startDesktopPDRamp(ControlEngine& engine) = 0;
    virtual void sendDesktopPDRampCommands(ControlEngine& engine, const QStringList& failsafeCommands) = 0;
    virtual void selectDesktopBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now) = 0;
    virtual void resumeDesktopOutput(
        ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin)
        = 0;
    virtual void markDesktopChargeLimitCutPending(ControlEngine& engine) = 0;
    // Queues `command` as the charge limit's cut, under its own gate; `written` runs once it is written.
    virtual void sendDesktopChargeLimitCut(
        ControlEngine& engine, const QString& command, std::function<void(const QString&)> written)
        = 0;
    virtual bool isFleetStopActive(ControlEngine& engine) = 0;

    // Desktop card and fleet status fed by the replies.
    virtual void recordFleetPowerSample(ControlEngine& engine, const std::optional<QString>& payload) = 0;
    virtual void updateDesktopChargingCard(ControlEngine& engine, const std::optional<QString>& payload) = 0;
    virtual void noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn) = 0;
    virtual void noteFleetLowPowerReport(ControlEngine& engine, std::int64_t pdLevel) = 0;

    // Plug-event handling: a power-on the engine commanded itself, and a plug confirmation armed
    // against a pause that was never commanded.
    virtual void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin) = 0;
    virtual void cancelStalePlugConfirmation(ControlEngine& engine, const QString& command, const QString& origin) = 0;

    // The host's external adapter voltage in mV, or none when the host does not report it.
    virtual std::optional<int> adapterMillivolts() = 0;
    // Replaces a shown notification of the same identifier and shows this one at once with the
    // default sound; the completion gets the error text of a failed request.
    virtual void showLocalNotification(const QString& identifier, const QString& title, const QString& body,
        std::function<void(std::optional<QString> error)> completion)
        = 0;
};

// Plain forms of a few operations above, for implementations that add nothing to them.
namespace command_layer {
// Arms the self-commanded power-on marker for "AT+PIO21" and "AT+PDMO2".
void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin);
// The first "AT+PIO20" after a pause that was never commanded cancels the pending plug confirmation.
void cancelStalePlugConfirmation(ControlEngine& engine, const QString& command, const QString& origin);
// The adapter voltage as the host power layer reports it.
std::optional<int> hostAdapterMillivolts();
// Through the desktop notification service.
void showDesktopNotification(const QString& identifier, const QString& title, const QString& body,
    std::function<void(std::optional<QString> error)> completion);
} // namespace command_layer

} // namespace voltaro
