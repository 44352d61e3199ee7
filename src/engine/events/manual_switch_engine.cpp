#include "engine/events/manual_switch_engine.h"

#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/battery_floor.h"
#include "engine/events/event_support.h"
#include "engine/events/plug_event_handlers.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/silent_reconnection.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"

#include <QUuid>

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;
const QString kManualSwitchPowerStateChanged = QStringLiteral("manualSwitchPowerStateChanged");
const QString kErrorKey = QStringLiteral("manualSwitchError");
// No origin carries this text, so the hand-back decisions run as "Unknown".
const ChargeActionOrigin kManualSwitchEnded
    = chargeActionOriginFromText(QStringLiteral("manualSwitchEnded")).value_or(ChargeActionOrigin::unknown);

GlobalVoltaroState& state()
{
    return GlobalVoltaroState::shared();
}

bool isSharedEngine(const ControlEngine& engine)
{
    const auto shared = EngineProcessState::shared().currentControlEngine.lock();
    return shared && shared->serial() == engine.serial();
}

bool dongleConnected(const ControlEngine& engine)
{
    return engine.ble->isPeripheralConnected();
}

void postBareLabelUpdate()
{
    NotificationCenter::shared().post(Notifications::controlVClabelObservers);
}

void showError(const QString& message)
{
    updateControlLabel(kErrorKey, message);
}

void recordOutputUnknown(ControlEngine& engine)
{
    CommandLayerServices::shared().noteOutputGateReport(engine, std::nullopt);
}

void stopAllChargingMonitoringForManualSwitch(ControlEngine& engine)
{
    VoltaroLogger::important(
        QStringLiteral("Manual Switch: Stopping all charging monitoring for clean manual control"), kControl);
    engine.cancelDesktopPDRamp(true);
    if (engine.isVoltageMonitoringActive) {
        VoltaroLogger::important(QStringLiteral("Manual Switch: Stopping active voltage monitoring"), kControl);
        engine.stopPowerOutcomeMonitoring();
    }
    engine.waitForPowerEventConfirmation = false;
    engine.powerEventConfirmationStartTime.reset();
    events::invalidate(engine.plugEventPersistenceTimer);
    events::invalidate(engine.unplugEventPersistenceTimer);
    engine.expectedTemporaryPowerState = PowerState::waitingForChange;
    VoltaroLogger::debug(QStringLiteral("Manual Switch: All charging monitoring stopped"), kControl);
}

// The switch starts from the host as it is now. A change the engine has not seen yet (its own
// power-on after an output-off of its own, read late) happened before the switch and is no plug-in
// made under it: only a change from here on asks to leave the switch.
void takeHostChargingAsFound(ControlEngine& engine)
{
    events::refreshBatteryCache(engine);
    if (engine.batteryEngine->hostExternalPower())
        engine.lastKnownChargingState = engine.batteryEngine->cachedIsCharging();
}

void armManualSwitchExpectedFlip(ControlEngine& engine, bool toCharging)
{
    events::refreshBatteryCache(engine);
    if (engine.batteryEngine->cachedIsCharging() == toCharging)
        return;
    engine.manualSwitchExpectedFlip = ControlEngine::ManualSwitchExpectedFlip {toCharging, Clock::now()};
}

void sendManualSwitchPowerOn(ControlEngine& engine)
{
    if (!dongleConnected(engine)) {
        VoltaroLogger::error(QStringLiteral("Cannot send Manual Switch POWER ON - BLE not connected"), kControl);
        return;
    }
    stopAllChargingMonitoringForManualSwitch(engine);
    armManualSwitchExpectedFlip(engine, true);
    VoltaroLogger::important(
        QStringLiteral("Manual Switch: Sending POWER ON command (AT+PIO21) - simple 5V mode"), kControl);
    const QString origin = QStringLiteral("manualSwitchPowerOn");
    // A 5 V hold left by the post-pause check would keep the output at 5 V after this start.
    CommandLayerServices::shared().cancelPostPauseVoltageCheck(engine);
    engine.manualSwitchOutputWish = true;
    // The switch's off-timer is cleared behind the output-on (the timer plan goes out again after it):
    // at no moment is the output off with no timer.
    engine.ble->sendMessage(dongle::kPIO21, origin);
    CommandLayerServices::shared().noteSelfCommandedPowerOn(engine, dongle::kPIO21, origin);
}

void sendManualSwitchPowerOff(ControlEngine& engine)
{
    if (!dongleConnected(engine)) {
        VoltaroLogger::error(QStringLiteral("Cannot send Manual Switch POWER OFF - BLE not connected"), kControl);
        return;
    }
    armManualSwitchExpectedFlip(engine, false);
    engine.manualSwitchOutputWish = false;
    // The off is the dongle's own off-timer, which gives the power back before the floor should the
    // link go and stay away; renewed while it holds. Only a dongle that takes no timer is cut bare.
    if (writeSwitchedOffPlan(engine)) {
        VoltaroLogger::important(
            QStringLiteral("Manual Switch: POWER OFF held by the Voltaro's off-timer - simple 5V mode"), kControl);
        return;
    }
    VoltaroLogger::important(
        QStringLiteral("Manual Switch: Sending POWER OFF command (AT+PIO20) - simple 5V mode"), kControl);
    engine.ble->sendMessage(dongle::kPIO20, QStringLiteral("manualSwitchPowerOff"));
}

void abandonManualSwitchDisable(ControlEngine& engine, const QString& message)
{
    engine.manualSwitchDisableRequest.reset();
    engine.manualSwitchOutputWish.reset();
    engine.manualSwitchExpectedFlip.reset();
    state().manualSwitchDisablePending = false;
    showError(message);
}

std::optional<QString> manualSwitchEnableBlocker(ControlEngine& engine)
{
    const bool reconnecting
        = engine.silentReconnectionManager && engine.silentReconnectionManager->isSilentReconnecting();
    if (!engine.controlEngineRunning.get() || !dongleConnected(engine) || !engine.initialQueriesComplete
        || reconnecting)
        return QStringLiteral("Wait for Voltaro to connect before enabling Manual Switch.");
    if (CommandLayerServices::shared().isFleetStopActive(engine))
        return QStringLiteral("Fleet has stopped charging. Resume it in Fleet before enabling Manual Switch.");
    if (EngineProcessState::shared().hardwareModeActive)
        return QStringLiteral("Turn off the hardware limiter before enabling Manual Switch.");
    if (engine.temporarilyIgnoringDisconnectsForPDSwitch)
        return QStringLiteral("Wait for the power mode to finish changing before enabling Manual Switch.");
    if (engine.expectedCapabilities && (*engine.expectedCapabilities & 0x1200) == 0)
        return std::nullopt;
    if (engine.manualSwitchAutoReportGeneration
        && *engine.manualSwitchAutoReportGeneration == engine.ble->connectionGeneration())
        return std::nullopt;
    engine.ble->sendMessage(dongle::kAUTOQuery, QStringLiteral("manualSwitchReadAutoState"));
    return QStringLiteral("Voltaro has not confirmed the hardware limiter is off. Try again after it replies.");
}

void requestManualSwitchDisable(ControlEngine& engine)
{
    if (engine.manualSwitchDisableRequest || !isSharedEngine(engine))
        return;
    if (!dongleConnected(engine) || !engine.controlEngineRunning.get()) {
        showError(QStringLiteral("Connect to Voltaro to turn off Manual Switch."));
        return;
    }
    const QUuid id = QUuid::createUuid();
    engine.manualSwitchDisableRequest
        = ControlEngine::ManualSwitchDisableRequest {id, engine.ble->connectionGeneration()};
    state().manualSwitchDisablePending = true;
    recordOutputUnknown(engine);
    sendManualSwitchPowerOff(engine);
    events::afterWeak(engine, ManualSwitchEngine::kDisableTimeout, [id](ControlEngine& alive) {
        if (!alive.manualSwitchDisableRequest || alive.manualSwitchDisableRequest->id != id || !isSharedEngine(alive))
            return;
        abandonManualSwitchDisable(
            alive, QStringLiteral("Voltaro did not confirm USB power OFF. Manual Switch is still active."));
    });
}

// The one Boolean a request carries, or none (logged) when it is missing or of another type.
std::optional<bool> requestFlag(const Notification& notification, const QString& key, const QString& what)
{
    const auto value = notification.userInfo.get<bool>(key);
    if (!value)
        VoltaroLogger::error("Manual Switch " + what + " notification missing data", kControl);
    return value;
}

} // namespace

void ManualSwitchEngine::registerManualSwitchObservers(ControlEngine& engine)
{
    removeManualSwitchObservers(engine);
    auto& center = NotificationCenter::shared();
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    using Handler = void (ManualSwitchEngine::*)(ControlEngine&, const Notification&);
    const std::pair<QString, Handler> table[] = {
        {Notifications::manualSwitchPopupStateChanged, &ManualSwitchEngine::handleManualSwitchPopupStateChanged},
        {Notifications::manualSwitchActiveStateChanged, &ManualSwitchEngine::handleManualSwitchModeChanged},
        {kManualSwitchPowerStateChanged, &ManualSwitchEngine::handleManualSwitchPowerChanged},
    };
    // The handlers keep no state of their own: an observer never depends on this object living on.
    for (const auto& [name, handler] : table)
        engine.manualSwitchObservers.push_back(
            center.addObserver(name, [weak, handler = handler](const Notification& notification) {
                if (auto alive = weak.lock()) {
                    ManualSwitchEngine handlers;
                    (handlers.*handler)(*alive, notification);
                }
            }));
    VoltaroLogger::debug(QStringLiteral("Manual Switch observers registered"), kControl);
}

void ManualSwitchEngine::removeManualSwitchObservers(ControlEngine& engine)
{
    engine.manualSwitchObservers.clear();
    VoltaroLogger::debug(QStringLiteral("Manual Switch observers removed"), kControl);
}

void ManualSwitchEngine::resetManualSwitchStateForTeardown(ControlEngine& engine)
{
    const auto shared = EngineProcessState::shared().currentControlEngine.lock();
    if (shared && shared->serial() != engine.serial())
        return;
    removeManualSwitchObservers(engine);
    auto& flags = state();
    if (flags.manualSwitchModeEnabled.get() || flags.manualSwitchPopupOn.get() || flags.manualSwitchPowerOn.get())
        VoltaroLogger::important(QStringLiteral("Manual Switch: resetting state on engine teardown"), kControl);
    engine.manualSwitchDisableRequest.reset();
    engine.manualSwitchOutputWish.reset();
    flags.manualSwitchDisablePending = false;
    flags.manualSwitchModeEnabled = false;
    flags.manualSwitchPopupOn = false;
    flags.manualSwitchPowerOn = std::nullopt;
}

bool ManualSwitchEngine::shouldBlockChargeActionForManualSwitch(ControlEngine&)
{
    auto& flags = state();
    if (!flags.manualSwitchModeEnabled.get())
        return false;
    VoltaroLogger::debug("Blocking takeChargeAction - Manual Switch is active (popup: "
            + events::boolWord(flags.manualSwitchPopupOn.get())
            + ", modeEnabled: " + events::boolWord(flags.manualSwitchModeEnabled.get()) + ")",
        kControl);
    return true;
}

void ManualSwitchEngine::handleManualSwitchPopupStateChanged(ControlEngine& engine, const Notification& notification)
{
    const auto open = requestFlag(notification, QStringLiteral("isOpen"), QStringLiteral("popup state changed"));
    if (!open)
        return;
    VoltaroLogger::important("Manual Switch popup state changed: " + QString(*open ? "OPENED" : "CLOSED"), kControl);
    const bool modeOn = state().manualSwitchModeEnabled.get();
    if (*open) {
        if (modeOn)
            stopAllChargingMonitoringForManualSwitch(engine);
    } else if (modeOn) {
        VoltaroLogger::important(
            QStringLiteral("Manual Switch popup closed (mode still enabled) - maintaining manual control"), kControl);
    } else {
        VoltaroLogger::important(
            QStringLiteral("Manual Switch popup closed (mode disabled) - resuming normal charging"), kControl);
        events::afterWeak(engine, kPopupClosedDecisionDelay,
            [](ControlEngine& alive) { events::runChargeAction(alive, kManualSwitchEnded); });
    }
    postBareLabelUpdate();
}

void ManualSwitchEngine::handleManualSwitchModeChanged(ControlEngine& engine, const Notification& notification)
{
    const auto active = requestFlag(notification, QStringLiteral("isActive"), QStringLiteral("mode changed"));
    if (!active)
        return;
    VoltaroLogger::important("Manual Switch MODE changed: " + QString(*active ? "ENABLED" : "DISABLED"), kControl);
    auto& flags = state();
    if (!*active) {
        if (flags.manualSwitchModeEnabled.get())
            requestManualSwitchDisable(engine);
        postBareLabelUpdate();
        return;
    }
    if (flags.manualSwitchModeEnabled.get() || !isSharedEngine(engine))
        return;
    if (const auto blocker = manualSwitchEnableBlocker(engine)) {
        showError(*blocker);
        return;
    }
    flags.manualSwitchModeEnabled = true;
    engine.manualSwitchOutputWish.reset();
    engine.ble->sendChargeDeadlineCommand(QStringLiteral("AT+LDLN0"));
    // The output is the user's now, as the switch finds it: a timer of ours (a held cut's off-timer, a
    // charge window) would switch it on or off behind the switch. An output found on keeps no timer;
    // one found off is held by the switch's own off-timer, which replaces ours.
    const bool timerMaySwitch = EngineProcessState::shared().outputCutTimerMayBeArmed;
    stopAllChargingMonitoringForManualSwitch(engine);
    takeHostChargingAsFound(engine);
    const auto& report = engine.outputGateReport;
    const bool known = dongleConnected(engine) && report && report->generation == engine.ble->connectionGeneration();
    flags.manualSwitchPowerOn = known ? std::optional<bool>(report->on) : std::nullopt;
    if (known && !timerMaySwitch) {
        engine.manualSwitchOutputWish = report->on;
        if (report->on) {
            engine.ble->sendMessage(QString(dongle::kPWMT0), QStringLiteral("manualSwitchClearTimer"));
            EngineProcessState::shared().outputCutTimerMayBeArmed = false;
        } else {
            engine.refreshDongleTimerPlan();
        }
    } else if (dongleConnected(engine)) {
        // A timer of ours may have switched the output since its last report (a cut's off-timer
        // switches it off by itself): the dongle is asked, and its answer decides what the timer
        // holds. Until then the timer stays, as clearing it could leave the output off with none.
        engine.ble->sendMessage(dongle::kPIO2Query, QStringLiteral("manualSwitchReadOutput"));
    }
    postBareLabelUpdate();
}

void ManualSwitchEngine::handleManualSwitchPowerChanged(ControlEngine& engine, const Notification& notification)
{
    const auto powerOn = requestFlag(notification, QStringLiteral("powerOn"), QStringLiteral("power state changed"));
    if (!powerOn)
        return;
    if (!state().manualSwitchModeEnabled.get() || engine.manualSwitchDisableRequest) {
        VoltaroLogger::error(
            QStringLiteral("Manual Switch power change ignored - output control unavailable"), kControl);
        return;
    }
    // Below the floor "off" waits for the release level, where the floor hands the switch back.
    if (BatteryFloor::shared().belowFloor())
        BatteryFloor::shared().noteManualSwitchWish(*powerOn);
    if (!*powerOn && BatteryFloor::shared().belowFloor()) {
        VoltaroLogger::important(QStringLiteral("Manual Switch power off refused - battery floor"), kControl);
        showError(BatteryFloor::manualSwitchRefusal());
        postBareLabelUpdate();
        return;
    }
    VoltaroLogger::important("Manual Switch POWER changed: " + QString(*powerOn ? "ON" : "OFF"), kControl);
    recordOutputUnknown(engine);
    if (*powerOn)
        sendManualSwitchPowerOn(engine);
    else
        sendManualSwitchPowerOff(engine);
    postBareLabelUpdate();
}

bool consumeManualSwitchExpectedFlip(ControlEngine& engine, bool newState)
{
    if (!engine.manualSwitchExpectedFlip)
        return false;
    const auto expected = *engine.manualSwitchExpectedFlip;
    engine.manualSwitchExpectedFlip.reset();
    if (newState != expected.toCharging
        || Clock::now().timeIntervalSince(expected.at) >= ManualSwitchEngine::kExpectedFlipWindow)
        return false;
    VoltaroLogger::important(
        "Manual Switch: OS charging flag flipped to " + events::boolWord(newState) + " as commanded - not a plug event",
        kControl);
    return true;
}

void completeManualSwitchDisableIfConfirmed(ControlEngine& engine, std::optional<bool> outputOn)
{
    if (!engine.manualSwitchDisableRequest)
        return;
    const auto request = *engine.manualSwitchDisableRequest;
    if (!dongleConnected(engine) || engine.ble->connectionGeneration() != request.generation) {
        abandonManualSwitchDisable(engine, QStringLiteral("Voltaro disconnected before confirming USB power OFF."));
        return;
    }
    if (!outputOn || *outputOn)
        return;
    engine.manualSwitchDisableRequest.reset();
    engine.manualSwitchOutputWish.reset();
    auto& flags = state();
    flags.manualSwitchDisablePending = false;
    flags.manualSwitchModeEnabled = false;
    flags.manualSwitchPowerOn = std::nullopt;
    NotificationCenter::shared().post(Notifications::manualSwitchActiveStateChanged,
        UserInfo {{QStringLiteral("isActive"), false}, {QStringLiteral("confirmed"), true}});
    events::afterWeak(engine, ManualSwitchEngine::kHandBackDelay, [request](ControlEngine& alive) {
        if (!isSharedEngine(alive) || !alive.controlEngineRunning.get() || !dongleConnected(alive)
            || alive.ble->connectionGeneration() != request.generation
            || GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
            return;
        events::runChargeAction(alive, kManualSwitchEnded);
    });
}

void noteManualSwitchOutputReport(ControlEngine& engine, std::optional<bool> outputOn)
{
    const std::uint64_t generation = engine.ble->connectionGeneration();
    if (outputOn)
        engine.outputGateReport = ControlEngine::OutputGateReport {generation, *outputOn, Clock::uptime()};
    else
        engine.outputGateReport.reset();
    if (!isSharedEngine(engine) || !state().manualSwitchModeEnabled.get())
        return;
    state().manualSwitchPowerOn = dongleConnected(engine) ? outputOn : std::nullopt;
    // The switch takes the output as the dongle reports it when it took it over: held off by the
    // switch's timer, or on with none. A timer of ours that switched it before the answer moves the
    // host with it, which is no plug-in.
    if (outputOn && !engine.manualSwitchOutputWish && !engine.manualSwitchDisableRequest) {
        engine.manualSwitchOutputWish = *outputOn;
        armManualSwitchExpectedFlip(engine, *outputOn);
        engine.refreshDongleTimerPlan();
    }
    completeManualSwitchDisableIfConfirmed(engine, outputOn);
}

} // namespace voltaro
