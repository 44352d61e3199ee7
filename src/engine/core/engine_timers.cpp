/*
 * Runs the engine's repeating battery check and its one-shot charge action timer, and answers
 * whether buffered discharge while paused applies to the selected device. Setting up the check
 * stops the old timer, stores the new one and runs a first tick at once. A tick first makes sure
 * of the link, the message sender and the connection-time answers, then refreshes the cached
 * readings, and only then acts on them: timer plan, fallback check, labels, level notification and
 * charging measurement. Both timers hold the engine weakly, so a tick that comes after its end
 * does nothing.
 */
#include "engine/core/control_engine.h"

#include "common/global_helpers.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "platform/runtime/clock.h"
#include "platform/system/app_state.h"

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;

// Both ends count as valid. A level of -1, which the label shows as unreadable, fails here, and so
// does 101.
bool isValidLevel(int level)
{
    return level >= 0 && level <= 100;
}

bool inBackground()
{
    return AppStateService::shared().applicationState() == ApplicationState::background;
}

} // namespace

// Everything here runs on the main thread; background work reaches the engine through the main
// queue, so the timer is always set up there.
void ControlEngine::setupBatteryCheckTimer(bool enable)
{
    // Stopping first keeps a repeated call from leaving two repeating timers. It also drops the
    // unplug and power flow interruption timers, even when `enable` is false.
    stopBatteryCheckTimer();
    if (!enable) {
        VoltaroLogger::debug(QStringLiteral("batteryCheckTimer disabled."), kControl);
        return;
    }
    VoltaroLogger::debug(QStringLiteral("Setting up batteryCheckTimer for %1.")
                             .arg(inBackground() ? QStringLiteral("background (3s - OLD RELIABLE METHOD)")
                                                 : QStringLiteral("foreground (3s)")),
        kControl);
    // A shared pointer in the callback would make the engine own a timer that owns the engine, and
    // neither would be freed. The engine must itself be held by a shared_ptr, or this pointer is
    // empty and the ticks do nothing.
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    auto timer = Timer::scheduled(kBatteryCheckTimerInterval, true, [weak]() {
        if (auto engine = weak.lock())
            engine->runBatteryCheckTick();
    });
    // Stored before the first tick fires: a failed guard stops the timer through this member, and
    // would find nothing to stop if it were set afterwards. The local `timer` keeps the object
    // alive while the member is reset during that tick.
    batteryCheckTimer = timer;
    // The first tick runs now, inside this call; a failed guard stops the timer again.
    timer->fire();
    VoltaroLogger::important(
        QStringLiteral("✅ batteryCheckTimer started - will fire every 3s on the main event loop"), kControl);
}

void ControlEngine::runBatteryCheckTick()
{
    // After a failed guard no further tick comes, so the check stays off until
    // `setupBatteryCheckTimer(true)` is called again.
    if (!ble || !ble->isPeripheralConnected() || !hasValidSelectedDevice()) {
        VoltaroLogger::debug(
            QStringLiteral("Timer: Guard failed (BLE disconnected or invalid index). Stopping timer."), kControl);
        stopBatteryCheckTimer();
        return;
    }

    if (!ble->hasMessageSender() || !ble->messageSenderHasDelegate()) {
        ble->setMessageSenderDelegate(weak_from_this());
        VoltaroLogger::important(QStringLiteral("Re-establishing BLEMessageSender delegate in timer"), kControl);
    }

    // A lost or garbled answer to the connection-time queries would keep every charge decision
    // waiting for good, with the battery charging past the limit: ask again.
    if (!initialQueriesComplete && !awaitingPinResponse && initialRequestsSentUptime
        && Clock::uptime() - *initialRequestsSentUptime >= kInitialQueriesRetryInterval) {
        // Not reached while a PIN answer is awaited or before a first request was sent. The wait
        // is measured in uptime, so a change of the wall clock does not alter it.
        VoltaroLogger::important(QStringLiteral("Initial queries still unanswered - asking again"), kControl);
        sendInitialRequests();
    }

    if (!inBackground()) {
        // The local shared pointer keeps the scheduler alive through the check, even if the shared
        // field is emptied meanwhile.
        if (auto active = EngineProcessState::shared().activeChargingScheduler)
            active->checkScheduler(false);
    }

    lastHeartbeatTime = Clock::now();
    // Must come before the steps below, which read the cached level and charging state. The level
    // is then noted before the timer plan is refreshed, so the plan can use the newest pace.
    batteryEngine->updateCachedValues();
    refreshDesktopChargingStatusIfNeeded();
    refreshFleetStopStatusIfNeeded();
    noteLevelForDongleTimer(batteryEngine->cachedBatteryLevel(), batteryEngine->cachedIsCharging());
    refreshDongleTimerPlan();
    CommandLayerServices::shared().mendFiveVoltHoldWhileCharging(*this);

    // Read once, so the fallback check, the label and the change detection all judge the same
    // value.
    const int level = batteryEngine->batteryLevel();
    if (isValidLevel(level)) {
        const int drop = hasValidSelectedDevice()
            ? static_cast<int>(
                SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)].allowedChargeDrop)
            : 1;
        evaluatePdfallbackRecovery(level, getActiveLimit(), drop, QStringLiteral("batteryCheckTimer"));
    }

    const QString unavailable = QStringLiteral("unavailable");
    // An empty optional differs from any text, so the first tick writes the label and later ones
    // skip it until the stored state changes.
    if (lastKnownTempState != unavailable) {
        VoltaroLogger::debug(QStringLiteral("Temperature state changed: %1 → %2")
                                 .arg(lastKnownTempState.value_or(QStringLiteral("nil")), unavailable),
            LogCategory::battery);
        updateControlLabel(QStringLiteral("lblTempState"), unavailable);
        lastKnownTempState = unavailable;
    }

    updateControlLabel(QStringLiteral("lblCurrentSoC"), [level] {
        return level >= 0 ? QString::number(level) + QLatin1Char('%')
                          : QString::fromLatin1(kBatteryLevelUnreadableStatus);
    });

    // The first valid reading only sets the baseline and posts nothing. With readings 57, 56, -1,
    // 56, the 57 is stored, the first 56 is posted, -1 is skipped with the baseline left at 56,
    // and the last 56 is no change.
    if (!lastKnownBatteryLevel) {
        if (isValidLevel(level))
            lastKnownBatteryLevel = level;
        else
            VoltaroLogger::debug(
                QStringLiteral("Skipping init of lastKnownBatteryLevel with invalid SoC: %1").arg(level),
                LogCategory::battery);
    } else if (level != *lastKnownBatteryLevel) {
        if (!isValidLevel(level)) {
            VoltaroLogger::debug(QStringLiteral("Skipping battery level change post due to invalid SoC: %1").arg(level),
                LogCategory::battery);
        } else {
            VoltaroLogger::important(QStringLiteral("Battery level changed: %1% -> %2% (detected in timer)")
                                         .arg(*lastKnownBatteryLevel)
                                         .arg(level),
                kControl);
            // Updated before the post, so an observer that led to another tick would not have the
            // same change posted twice.
            lastKnownBatteryLevel = level;
            NotificationCenter::shared().post(
                Notifications::updateBatteryLevel, UserInfo {{NotificationKeys::level, level}});
        }
    }

    // The power must be above 0.5 W: at exactly 0.5 an active session is stopped, even though the
    // battery still reports charging.
    if (batteryEngine->isCharging() && watts.get() > 0.5) {
        if (chargingSessionActive)
            updateChargingPowerMeasurement();
        else
            startChargingPowerMeasurement();
    } else if (chargingSessionActive) {
        stopChargingPowerMeasurement();
    }
}

void ControlEngine::stopBatteryCheckTimer()
{
    if (batteryCheckTimer && batteryCheckTimer->isValid())
        batteryCheckTimer->invalidate();
    batteryCheckTimer.reset();
    if (unplugPersistenceCheckTimer)
        unplugPersistenceCheckTimer->invalidate();
    unplugPersistenceCheckTimer.reset();
    if (bdmPowerFlowInterruptionTimer)
        bdmPowerFlowInterruptionTimer->invalidate();
    bdmPowerFlowInterruptionTimer.reset();
    // Cleared with its timer, so a later interruption is not timed from the start of an old one.
    bdmPowerFlowInterruptionStartTime.reset();
}

void ControlEngine::setupTakeChargeActionTimer()
{
    // A new call replaces the pending timeout, so several calls in a row lead to one action, a
    // full interval after the last.
    if (takeChargeActionTimeout)
        takeChargeActionTimeout->invalidate();
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    takeChargeActionTimeout = Timer::scheduled(config.takeChargeActionTimerInterval, false, [weak]() {
        auto engine = weak.lock();
        if (!engine)
            return;
        VoltaroLogger::debug(QStringLiteral("Take charge action timeout - triggering action"), kControl);
        engine->executeChargeAction(ChargeActionOrigin::setupTimer, ChargeActionContext::defaultContext());
        NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    });
}

bool ControlEngine::bufferedDischargeBlockedByMagneticConnector() const
{
    if (!hasValidSelectedDevice())
        return false;
    if (!SettingsStore::shared()
             .settings()[static_cast<std::size_t>(currentSelectedDevice)]
             .bufferedDischargeWhilePaused)
        return false;
    if (!isLaptopDongle())
        return false;
    // Without a battery engine the port is unknown and the answer is false: not blocked.
    return batteryEngine && batteryEngine->selectedHostPowerPort() == HostPowerPort::magneticConnector;
}

bool ControlEngine::bufferedDischargeWhilePausedEnabled() const
{
    if (bufferedDischargeBlockedByMagneticConnector())
        return false;
    // Still needed after the test above, which also answers false when no device is selected.
    // Without it an invalid index would reach the settings list.
    if (!hasValidSelectedDevice())
        return false;
    return SettingsStore::shared()
        .settings()[static_cast<std::size_t>(currentSelectedDevice)]
        .bufferedDischargeWhilePaused;
}

} // namespace voltaro
