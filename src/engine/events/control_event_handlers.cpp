/*
 * Carries out what notifications ask of the engine. Handlers take optional values from userInfo or
 * read global state, change engine, settings or process state, and several then run the charge
 * decision in the same turn. State that must lapse by itself, such as the slider and hardware mode
 * windows, is closed by a timer or delayed call that holds the engine weakly. A manual limit takes
 * the longest path: settings, hardware mode, slider window, manual switch, scheduler, decision and
 * save, in that order.
 */
#include "engine/events/control_event_handlers.h"

#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/charge_action_context.h"
#include "engine/decision/charge_action_origin.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_scheduler.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/format/text_format.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"

#include <algorithm>
#include <functional>

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;
const QString kHardwareModeChanged = QStringLiteral("HardwareModeChanged");
const QString kHardwareModeAutoStatusUpdate = QStringLiteral("HardwareModeAutoStatusUpdate");

QString boolWord(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void runChargeAction(ControlEngine& engine, ChargeActionOrigin origin)
{
    engine.executeChargeAction(origin, ChargeActionContext::defaultContext());
}

// A one-shot window whose end runs `close` unless the engine is gone by then.
std::shared_ptr<Timer> openWindow(ControlEngine& engine, double seconds, std::function<void(ControlEngine&)> close)
{
    // The callers keep the returned timer in a field of the engine, so a strong pointer in the
    // closure would make a cycle: engine, timer, closure, engine.
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    return Timer::scheduled(seconds, false, [weak, close = std::move(close)]() {
        if (auto alive = weak.lock())
            close(*alive);
    });
}

} // namespace

void disableHardwareModeIfActive(ControlEngine& engine, const QString& origin)
{
    auto& processState = EngineProcessState::shared();
    if (!processState.hardwareModeActive)
        return;
    consoleLine("ControlEngine: Disabling hardware mode due to explicit charge limit change (" + origin + ")");
    // Cleared before any command goes out, so a second call returns at the check above and sends
    // nothing twice.
    processState.hardwareModeActive = false;

    if (engine.isLaptopDongle()) {
        const auto& settings = SettingsStore::shared().settings();
        // Without a valid selection the mode counts as 0, which skips the command below; the
        // settings are never indexed with a bad number.
        const int mode = engine.hasValidSelectedDevice()
            ? static_cast<int>(settings[static_cast<std::size_t>(engine.currentSelectedDevice)].powerDeliveryMode)
            : 0;
        // The hardware limiter may have left the notebook on a reduced path; give it the full one back
        // before the limiter is switched off.
        if (mode == 2 || mode == 3)
            engine.sendProtectedModeCommand(
                QStringLiteral("AT+PDMO2"), origin + QStringLiteral("_voltaroForNotebooks"), PowerState::charging);
    }
    // Sent for each kind of dongle, after the laptop command where there is one; the suffix on the
    // origin tells the two messages apart.
    engine.ble->sendMessage(QStringLiteral("AT+AUTO0"), origin + QStringLiteral("_disableHardwareMode"));

    // The closure captures nothing, so the notifications go out even if the engine is gone by that
    // turn.
    MainQueue::post([]() {
        auto& center = NotificationCenter::shared();
        center.post(kHardwareModeAutoStatusUpdate, UserInfo {{QStringLiteral("isActive"), false}});
        center.post(kHardwareModeChanged);
    });
}

void deactivateManualSwitchOnSliderMove()
{
    // Only a request for confirmation is posted below; the caller carries on with the new limit
    // without waiting for the answer.
    if (!GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
        return;
    VoltaroLogger::important(
        QStringLiteral("Slider moved while Manual Switch active - requesting confirmation"), kControl);
    MainQueue::post([]() { NotificationCenter::shared().post(Notifications::showManualSwitchDisableConfirmation); });
}

void ControlEventHandlers::takeChargeActionWrapper(ControlEngine& engine, const Notification& notification)
{
    // Two fallbacks apply: a missing origin is replaced by the default text before parsing, and a
    // text that names no known origin becomes notificationWrapper. The decision therefore runs
    // whatever the notification holds.
    const auto text = notification.userInfo.get<QString>(QStringLiteral("origin"));
    const auto origin
        = chargeActionOriginFromText(text.value_or(QStringLiteral("NotificationCenter.takeChargeAction")));
    runChargeAction(engine, origin.value_or(ChargeActionOrigin::notificationWrapper));
}

void ControlEventHandlers::handleScannerSuccessfulConnection(ControlEngine& engine, const Notification&)
{
    if (engine.ble->hasPeripheral())
        updateControlLabel(
            QStringLiteral("bleName"), engine.ble->peripheralName().value_or(QStringLiteral("Voltaro Device")));
    // An engine that is already running gets only the label. Otherwise notification handling is
    // switched on first, so it is in place before the initial requests are sent.
    if (!engine.controlEngineRunning.get()) {
        engine.activateNotificationHandling();
        engine.sendInitialRequests();
    }
}

void ControlEventHandlers::handleUserRequestedDisconnection(ControlEngine& engine, const Notification&)
{
    // The user lets go of the dongle: no timer of ours stays behind to switch its output later.
    leaveOutputPassingPower(engine, QStringLiteral("disconnected by the user"));
    // Set before the attempt is cancelled, so code that reacts to the link going down already
    // finds the disconnect marked as intended. The scanner is stopped even when there is no
    // peripheral.
    engine.ble->setIntentionalDisconnect(true);
    if (engine.ble->hasPeripheral())
        engine.ble->cancelConnectionAttempt(QStringLiteral("user requested via connection popup"));
    engine.stopAndNotifyScanner(false);
}

void ControlEventHandlers::handleManualChargeLimitSet(ControlEngine& engine, const Notification& notification)
{
    const auto requested = notification.userInfo.get<int>(QStringLiteral("limit"));
    auto& store = SettingsStore::shared();
    // A missing limit or an invalid selection leaves here before settings, timers or the scheduler
    // are touched.
    if (!requested || !engine.hasValidSelectedDevice()) {
        consoleLine(QStringLiteral("ControlEngine: Invalid data for manual charge limit set."));
        return;
    }
    // A limit outside a battery's range would leave the decision aiming at a level it can never see.
    const int limit = std::clamp(*requested, 0, 100);
    consoleLine(QStringLiteral("ControlEngine: Manual charge limit set to %1").arg(limit));

    const auto index = static_cast<std::size_t>(engine.currentSelectedDevice);
    // The limit is captured after clamping, so a request of 130 is stored as 100 and one of -5 as
    // 0. Setting a limit by hand also clears the record's fleet stop device.
    store.modify(index, [limit](SettingsStruct& record) {
        record.chargeLimit = limit;
        record.fleetStopDeviceID.reset();
    });
    // No clamped limit can equal -1, so a comparison with the remembered target cannot match the
    // new limit by chance.
    engine.lastTargetLimitForPWMTTMON = -1;
    disableHardwareModeIfActive(engine, QStringLiteral("handleManualChargeLimitSet"));

    // Already set when the decision below runs. The previous timer is cancelled first, otherwise
    // it would end the new window early: with moves at 0 s and 2 s the flag falls at 5 s, not at 3
    // s.
    engine.sliderMoved = true;
    if (engine.sliderMovedTimer)
        engine.sliderMovedTimer->invalidate();
    engine.sliderMovedTimer = openWindow(engine, kSliderMovedWindow, [](ControlEngine& e) { e.sliderMoved = false; });
    deactivateManualSwitchOnSliderMove();

    const auto& scheduler = EngineProcessState::shared().activeChargingScheduler;
    // Three cases: with scheduling off or no scheduler nothing happens, a session that is active
    // or pending is stopped and skipped, and an idle scheduler has its grace period cancelled and
    // schedules again.
    if (store.settings()[index].chargingSchedulerEnabled && scheduler) {
        if (scheduler->schedulerActive() || scheduler->schedulerPending()) {
            VoltaroLogger::important(
                QStringLiteral("Manual charge limit changed - stopping active/pending scheduler session"), kControl);
            scheduler->stopSchedulerAndSkipToNext();
        } else {
            scheduler->cancelGracePeriodAndSchedule();
        }
    }

    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    // Runs after the new limit is in the store and the scheduler has been dealt with, so the
    // decision does not start from the old limit.
    runChargeAction(engine, ChargeActionOrigin::manualChargeLimitSetNotification);
    // Saves the store as it stands after the decision, not a copy taken before it.
    store.saveSettings(store.settings());
}

void ControlEventHandlers::handleHardwareModeChanged(ControlEngine& engine, const Notification&)
{
    engine.hardwareModeJustActivated = true;
    // A further change within kHardwareModeWindow restarts the full window; the old timer must not
    // clear the flag for the newer change.
    if (engine.hardwareModeStateChangeTimer)
        engine.hardwareModeStateChangeTimer->invalidate();
    engine.hardwareModeStateChangeTimer
        = openWindow(engine, kHardwareModeWindow, [](ControlEngine& e) { e.hardwareModeJustActivated = false; });
}

void ControlEventHandlers::handleBufferedDischargeModeChanged(ControlEngine& engine, const Notification& notification)
{
    const auto enabled = notification.userInfo.get<bool>(QStringLiteral("enabled"));
    // Only a missing value is ignored. Both true and false lead to a decision, and the value
    // itself is used just for the log.
    if (!enabled)
        return;
    VoltaroLogger::important(
        "Buffered discharge mode changed to " + boolWord(*enabled) + " - triggering immediate charge action", kControl);
    runChargeAction(engine, ChargeActionOrigin::bufferedDischargeChanged);
}

void ControlEventHandlers::handleCarModeChanged(ControlEngine& engine, const Notification& notification)
{
    const auto enabled = notification.userInfo.get<bool>(QStringLiteral("enabled"));
    if (!enabled)
        return;
    const QString source
        = notification.userInfo.get<QString>(QStringLiteral("source")).value_or(QStringLiteral("unknown"));
    // Refreshed for the log line below, which reports the host's charging state; a cache younger
    // than half a second is good enough.
    if (engine.batteryEngine->cacheAge() >= 0.5)
        engine.batteryEngine->updateCachedValues();
    const QString aaut = engine.currentAAUTState ? boolWord(*engine.currentAAUTState) : QStringLiteral("unknown");
    VoltaroLogger::essential(
        formatC("Car host passthrough changed enabled=%s source=%s hostCharging=%s watts=%.1f AAUT=%s",
            qPrintable(boolWord(*enabled)), qPrintable(source),
            qPrintable(boolWord(engine.batteryEngine->cachedIsCharging())), engine.watts.get(), qPrintable(aaut)),
        kControl);

    // Switching on expects the host to start discharging. Switching off sets waitingForChange, the
    // same value the timeout falls back to, so the delayed call then changes nothing.
    const PowerState expected = *enabled ? PowerState::discharging : PowerState::waitingForChange;
    engine.expectedTemporaryPowerState = expected;
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    MainQueue::after(kCarHostTransitionWindow, [weak, expected]() {
        auto alive = weak.lock();
        // Leaves a newer expectation alone. If the mode goes on at 0 s and off at 2 s, the first
        // call finds waitingForChange instead of discharging at 5 s and returns.
        if (!alive || alive->expectedTemporaryPowerState != expected)
            return;
        alive->expectedTemporaryPowerState = PowerState::waitingForChange;
        VoltaroLogger::debug(QStringLiteral("Cleared car mode transition state after timeout"), kControl);
    });
}

void ControlEventHandlers::handleCarHostConnectionChanged(ControlEngine& engine, const Notification& notification)
{
    // A missing value counts as disconnected here, whereas the mode handlers above ignore a
    // notification without one.
    const bool connected = notification.userInfo.get<bool>(QStringLiteral("connected")).value_or(false);
    VoltaroLogger::essential("🚗 [Engine] received .carPlayHostConnectionChanged connected=" + boolWord(connected)
            + " — routing to handleHostConnectionDidChange",
        kControl);
    engine.handleHostConnectionDidChange(connected);
}

void ControlEventHandlers::handlePdSupplyStatusChanged(ControlEngine& engine, const Notification&)
{
    // The global flag decides, not the notification, so it must be updated before the notification
    // is posted. A supply that is present needs no work.
    const bool pdSupply = GlobalVoltaroState::shared().isPdSupply.get();
    consoleLine("ControlEngine: handlePdSupplyStatusChanged -> isPdSupply=" + boolWord(pdSupply));
    if (pdSupply)
        return;
    // This check only guards the log line; the monitoring is stopped either way.
    if (engine.isVoltageMonitoringActive)
        consoleLine(QStringLiteral("ControlEngine: PD supply lost - stopping voltage monitoring immediately"));
    engine.stopPowerOutcomeMonitoring();
    // The reconnection flow is cancelled only while the peripheral is connected. Otherwise its
    // timeout timer and progress flag are left as they are.
    if (engine.ble->hasPeripheral() && engine.ble->isPeripheralConnected()) {
        if (engine.voltageReconnectInProgress)
            consoleLine(QStringLiteral("ControlEngine: PD supply lost - cancelling voltage reconnection flow"));
        if (engine.voltageReconnectTimeoutTimer)
            engine.voltageReconnectTimeoutTimer->invalidate();
        engine.voltageReconnectTimeoutTimer.reset();
        engine.voltageReconnectInProgress = false;
    }
}

} // namespace voltaro
