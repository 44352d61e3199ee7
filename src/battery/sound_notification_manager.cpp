/*
 * Decides when the charge alarm sounds, from battery, engine and app-state notifications. Battery
 * changes and a return to the foreground lead to checkForTargetReached(), which schedules
 * estimated notices while the level is below the target, fires the alarm on arrival and re-arms it
 * afterwards. A running control engine overrides all of that and silences the alarm. The latch
 * hasReachedTargetBefore_, the cooldown time and the charging-rate history carry state from one
 * check to the next. Deferred work tests a weak pointer to alive_ before it touches the manager.
 */
#include "battery/sound_notification_manager.h"

#include "battery/alert_presenter.h"
#include "battery/battery_manager.h"
#include "battery/connection_orchestration.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/app_state.h"
#include "platform/system/local_notifications.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

void line(const QString& text)
{
    consoleLine(QStringLiteral("SoundNotificationManager: ") + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The default textual form of a date: "2026-03-10 09:00:00 +0000".
QString dateText(Date date)
{
    // The offset is fixed text and is not read from the date value.
    return date.toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace

void SoundNotificationManager::later(double seconds, std::function<void()> body)
{
    // The body usually captures a raw `this`. The weak pointer expires together with the manager's
    // alive_ member, so a body still queued after destruction is skipped instead of running on a
    // dead object.
    std::weak_ptr<bool> alive = alive_;
    MainQueue::after(seconds, [alive, body = std::move(body)]() {
        if (alive.lock())
            body();
    });
}

SoundNotificationManager& SoundNotificationManager::shared()
{
    return AppContext::current().get<SoundNotificationManager>();
}

SoundNotificationManager::SoundNotificationManager()
{
    // There is no audio session to configure on Linux: playback goes to the default output.
    setupNotificationObservers();
    loadSettings();
    std::weak_ptr<bool> alive = alive_;
    // The answer is only logged. Scheduling later does not consult it.
    LocalNotifications::shared().requestAuthorization([alive](bool granted, std::optional<QString> error) {
        if (!alive.lock())
            return;
        if (granted)
            line(QStringLiteral("Notification permissions granted"));
        else
            line(QStringLiteral("Notification permissions denied: ") + error.value_or(QStringLiteral("Unknown error")));
    });
    disableScannerFailureMonitoring();
}

SoundNotificationManager::~SoundNotificationManager()
{
    // The timer callbacks capture `this`, so the timers are stopped before the members go away.
    if (soundTimer_)
        soundTimer_->invalidate();
    if (scanFailureMonitorTimer_)
        scanFailureMonitorTimer_->invalidate();
}

void SoundNotificationManager::setupNotificationObservers()
{
    auto& center = NotificationCenter::shared();
    observers_.clear();
    // Handlers receive no payload and read the current state themselves. They capture `this`
    // without testing alive_, so a registration must not outlive the manager that holds its token
    // in observers_.
    auto observe = [&](const QString& name, std::function<void()> handler) {
        observers_.push_back(center.addObserver(name, [handler](const Notification&) { handler(); }));
    };
    observe(Notifications::updateBatteryLevel, [this] { checkForTargetReached(); });
    observe(Notifications::updateBatteryState, [this] { checkForTargetReached(); });
    observe(Notifications::updateBatteryTemp, [this] {
        line(QStringLiteral("Temperature changed, checking for cutoff"));
        checkForTargetReached();
    });
    observe(Notifications::scannerSuccessfulConnection, [this] { voltaroConnected(); });
    observe(Notifications::controlEngineStopped, [this] { voltaroDisconnected(); });
    // Logged only: a scanner that gives up neither sounds nor stops the alarm.
    observe(SoundAlarmNotifications::scannerMaxAttemptsReached,
        [] { line(QStringLiteral("Scanner failure notification received - ignoring (lowest priority module)")); });
    observe(SoundAlarmNotifications::silentReconnectionStarted, [this] {
        line(QStringLiteral("Silent reconnection started"));
        setReconnecting(true);
    });
    observe(SoundAlarmNotifications::silentReconnectionStopped, [this] {
        line(QStringLiteral("Silent reconnection stopped"));
        setReconnecting(false);
    });
    observe(AppStateService::didEnterBackgroundNotification, [this] { appDidEnterBackground(); });
    observe(AppStateService::willEnterForegroundNotification, [this] { appWillEnterForeground(); });
}

void SoundNotificationManager::loadSettings()
{
    auto& defaults = UserDefaults::standard();
    alarmRingtone_ = defaults.stringForKey(QStringLiteral("soundAlarm.ringtone")).value_or(QStringLiteral("Default"));
    const auto volume = static_cast<float>(defaults.doubleForKey(QStringLiteral("soundAlarm.volume")));
    // Zero counts as not set: a volume of 0 becomes 0.8, and below a duration of 0 becomes 10
    // seconds.
    alarmVolume_ = volume == 0 ? 0.8f : volume;
    const double duration = defaults.doubleForKey(QStringLiteral("soundAlarm.duration"));
    alarmDuration_ = duration == 0 ? 10 : duration;
}

// A missing engine counts as not running, which is the state in which the alarm may act.
bool SoundNotificationManager::engineRunning() const
{
    const auto engine = ConnectionOrchestration::current().controlEngine();
    return engine && engine->running;
}

std::optional<std::size_t> SoundNotificationManager::currentDeviceIndex() const
{
    const auto& settings = SettingsStore::shared().settings();
    const auto engine = ConnectionOrchestration::current().controlEngine();
    // Without an engine the first device's settings apply. The range check then covers a negative
    // selection, a selection past the end and an empty settings list.
    const int index = engine ? engine->currentSelectedDevice : 0;
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::optional<SettingsStruct> SoundNotificationManager::currentDeviceSettings() const
{
    const auto index = currentDeviceIndex();
    if (!index)
        return std::nullopt;
    // Returned as a copy, so a caller's record does not follow later changes in the store.
    return SettingsStore::shared().settings()[*index];
}

void SoundNotificationManager::forceCheck()
{
    line(QStringLiteral("forceCheck() called"));
    checkForTargetReached();
}

// Runs on each battery notification, so it must bear being called many times at the same level.
// The latch and the cooldown keep those repeats from sounding the alarm again.
void SoundNotificationManager::checkForTargetReached()
{
    line(QStringLiteral("checkForTargetReached() called"));
    const auto record = currentDeviceSettings();
    if (!record || !record->soundAlarmWhenTargetReached) {
        line(QStringLiteral("Guard failed - device: %1, alarm enabled: %2")
                 .arg(boolText(record.has_value()), boolText(record && record->soundAlarmWhenTargetReached)));
        return;
    }
    // The engine now enforces the limit, so the alarm, its warning and the estimated notices all
    // go. Returning here also means that charging-rate samples are gathered only while no engine
    // runs.
    if (engineRunning()) {
        line(QStringLiteral("Voltaro connected (controlEngineRunning=true), stopping any alarms"));
        stopAlarm();
        withdrawAlarmWarning();
        cancelScheduledNotifications();
        // Re-arms the alarm for the time after the engine stops; the cooldown still applies.
        hasReachedTargetBefore_ = false;
        return;
    }

    auto& battery = BatteryManager::shared();
    const int level = battery.batteryLevel();
    const int target = static_cast<int>(record->chargeLimit);
    const bool charging = battery.isCharging();
    const int cutoff = static_cast<int>(record->cutoffTemperature);
    const int temperature = -1; // the manager has no temperature reading of its own
    line(QStringLiteral("Current: %1%, Target: %2%, Charging: %3, Temp: %4, TempCutoff: %5, HasReachedBefore: %6")
             .arg(level)
             .arg(target)
             .arg(boolText(charging))
             .arg(temperature)
             .arg(cutoff)
             .arg(boolText(hasReachedTargetBefore_)));
    // Must come before the scheduling below, so that the estimate uses this sample too.
    updateChargingRate(level);

    // An unknown level of -1 also takes this branch while charging;
    // scheduleEstimatedNotifications() turns it away.
    if (charging && level < target) {
        scheduleEstimatedNotifications(level, target);
    } else if (charging && level >= target && !hasReachedTargetBefore_) {
        const Date now = Clock::now();
        // The cooldown outlives a latch reset, so unplugging and replugging at the target does not
        // sound a second alarm at once. With an alarm at 09:00:00, a check at 09:04:00 (240 s)
        // stays quiet. The early return leaves the latch unset, so a check from 09:05:00 on can
        // sound it if the device still charges at the target.
        if (lastTargetReachedTime_ && now.timeIntervalSince(*lastTargetReachedTime_) < cooldownSeconds) {
            line(QStringLiteral("Target reached but in cooldown period (last: %1)")
                     .arg(dateText(*lastTargetReachedTime_)));
            return;
        }
        const QString reason = QStringLiteral("charge target reached (%1%/%2%)").arg(level).arg(target);
        // Set before the alarm starts. From here on, further checks at or above the target skip
        // this branch until the reset below clears the latch.
        hasReachedTargetBefore_ = true;
        const QString trigger = QStringLiteral("SoundNotificationManager: ALARM TRIGGER! Reason: ") + reason;
        consoleLine(trigger);
        VoltaroLogger::essential(trigger, LogCategory::app);
        lastTargetReachedTime_ = now;
        triggerTargetReachedAlarm();
        postTargetReachedNotification(level, target);
        // The target has really been reached, so the "should be around" notices would only repeat
        // it.
        cancelScheduledNotifications();
    }

    // As temperature is fixed at -1, this holds exactly when the cutoff is above 0.
    const bool tempBelowCutoff = temperature < cutoff - 1;
    // Unplugging re-arms the alarm, as does falling more than 5 points below the target. With
    // target 80 and cutoff 0, level 77 keeps the latch and 74 clears it. With a cutoff above 0,
    // any level below 80 clears it.
    const bool reset = !charging || level < target - 5 || (level < target && tempBelowCutoff);
    // Still charging at or above the target: the latch stays set, so the alarm sounds once per
    // approach.
    if (!reset) {
        lastBatteryLevel_ = level;
        return;
    }
    if (hasReachedTargetBefore_)
        line(QStringLiteral(
            "Resetting hasReachedTargetBefore (charging: %1, level: %2, target-5: %3, tempBelowCutoff: %4)")
                 .arg(boolText(charging))
                 .arg(level)
                 .arg(target - 5)
                 .arg(boolText(tempBelowCutoff)));
    hasReachedTargetBefore_ = false;
    // The estimated arrival assumed steady charging, so it no longer holds once charging stops.
    if (!charging)
        cancelScheduledNotifications();
    lastBatteryLevel_ = level;
}

void SoundNotificationManager::updateChargingRate(int level)
{
    // An unknown level (-1) says nothing about the rate and would fake a steep climb.
    if (level < 0)
        return;
    const Date now = Clock::now();
    chargingRateHistory_.push_back({level, now});
    // Keeps only samples younger than the 600 s window; one exactly 600 s old is dropped. The
    // sample just added always stays, so front() and back() below are the oldest and newest of the
    // window.
    std::erase_if(chargingRateHistory_,
        [&](const RateSample& s) { return !(s.time > now.addingTimeInterval(-rateWindowSeconds)); });
    // With a single sample the previous rate stays in force.
    if (chargingRateHistory_.size() < 2)
        return;
    const auto& first = chargingRateHistory_.front();
    const auto& last = chargingRateHistory_.back();
    const double minutes = last.time.timeIntervalSince(first.time) / 60.0;
    // Guards the division when both samples carry the same time. Going from 50% at 09:00 to 53% at
    // 09:06 gives 3 / 6 = 0.5% per minute. A falling level gives a negative rate, which
    // estimateTimeToTarget() does not use.
    if (minutes > 0)
        lastChargingRate_ = (last.level - first.level) / minutes;
}

// Returns seconds, though it works in minutes, and an empty value when the level is already at or
// past the target. At 60% with target 80 and a rate of 0.5% per minute it finds 40 minutes and
// returns 2400.
std::optional<double> SoundNotificationManager::estimateTimeToTarget(int currentLevel, int target)
{
    if (currentLevel >= target)
        return std::nullopt;
    double minutes = 0;
    if (lastChargingRate_ > 0) {
        minutes = (target - currentLevel) / lastChargingRate_;
        line(QStringLiteral("Using recent charging rate: %1%/min, estimated time: %2 minutes")
                 .arg(swiftDescription(lastChargingRate_))
                 .arg(static_cast<long long>(std::trunc(minutes))));
    } else {
        // Used while the rate is zero or negative, for instance before two samples exist. The
        // bracket of the current level alone sets the pace for the whole way: from 45% to 80% is
        // 35 * 1.5 = 52.5 minutes, or 3150 s.
        const double perPercent = currentLevel < 20 ? 1.0 : currentLevel < 50 ? 1.5 : currentLevel < 80 ? 2.0 : 3.0;
        minutes = (target - currentLevel) * perPercent;
        line(QStringLiteral("Using conservative estimate: %1 min/%, estimated time: %2 minutes")
                 .arg(swiftDescription(perPercent))
                 .arg(static_cast<long long>(std::trunc(minutes))));
    }
    return minutes * 60;
}

void SoundNotificationManager::scheduleEstimatedNotifications(int currentLevel, int target)
{
    const Date now = Clock::now();
    // Battery notifications can come often, so the notices are rebuilt at most once in 300 s.
    // Until then those already scheduled stand.
    if (lastScheduledNotificationTime_
        && now.timeIntervalSince(*lastScheduledNotificationTime_) < schedulingGuardSeconds)
        return;
    // Without a level there is nothing to estimate from: no "should be around" notification.
    if (currentLevel < 0) {
        line(QStringLiteral("Battery level unknown - not scheduling notifications"));
        return;
    }
    // The new requests reuse the same identifiers, so the old set is withdrawn before they are
    // added.
    cancelScheduledNotifications();
    const auto seconds = estimateTimeToTarget(currentLevel, target);
    if (!seconds) {
        line(QStringLiteral("Could not estimate time to target"));
        return;
    }
    line(QStringLiteral("Scheduling notifications for target %1% in ~%2 minutes")
             .arg(target)
             .arg(static_cast<long long>(std::trunc(*seconds / 60))));
    const Date arrival = now.addingTimeInterval(*seconds);
    scheduleNotification(arrival, primaryIdentifier, QStringLiteral("Target Reached"),
        QStringLiteral("Your device should be around %1% now. Consider unplugging to preserve battery "
                       "health!")
            .arg(target));
    // Seconds relative to the arrival. For an arrival in 40 minutes the backup notices fall at 35,
    // 45 and 50 minutes.
    const double offsets[] = {-300, 300, 600};
    for (int i = 0; i < 3; ++i) {
        const Date when = arrival.addingTimeInterval(offsets[i]);
        // With an arrival in 3 minutes, the notice 5 minutes before it would lie in the past and
        // is skipped. The others keep their own numbers in the identifier.
        if (!(when > now))
            continue;
        scheduleNotification(when, backupIdentifierPrefix + QString::number(i),
            QStringLiteral("Check Your Charge Level"),
            QStringLiteral("Your device might be around %1% now. Check if you need to unplug.").arg(target));
    }
    // Set only after scheduling, so an attempt that ended early above does not start the 300 s
    // guard.
    lastScheduledNotificationTime_ = now;
}

void SoundNotificationManager::cancelScheduledNotifications()
{
    // The list holds the identifiers whose scheduling was confirmed without an error;
    // scheduleNotification() fills it.
    if (scheduledNotificationIdentifiers_.isEmpty())
        return;
    line(QStringLiteral("Canceling %1 scheduled notifications").arg(scheduledNotificationIdentifiers_.size()));
    LocalNotifications::shared().removePendingNotificationRequests(scheduledNotificationIdentifiers_);
    scheduledNotificationIdentifiers_.clear();
}

void SoundNotificationManager::triggerTargetReachedAlarm()
{
    // An alarm already sounding, including a test alarm, keeps its own sound and stop time.
    if (isPlayingAlarm_)
        return;
    line(QStringLiteral("TARGET REACHED! Triggering alarm at current level (target reached)"));
    playConfiguredAlarm();
    if (soundTimer_)
        soundTimer_->invalidate();
    std::weak_ptr<bool> alive = alive_;
    // Ends the alarm after its duration whichever way of sounding was used, and clears
    // isPlayingAlarm_ through stopAlarm(). Without that the check above would block the next
    // alarm.
    soundTimer_ = Timer::scheduled(alarmDuration_, false, [this, alive]() {
        if (alive.lock())
            stopAlarm();
    });
}

void SoundNotificationManager::showAlarmWarningIfNeeded()
{
    const auto record = currentDeviceSettings();
    // Shown once per disconnection: the flag is cleared on connect, on disconnect and when the
    // user disables the alarm.
    if (!record || !record->soundAlarmWhenTargetReached || engineRunning() || hasShownAlarmWarning_)
        return;
    hasShownAlarmWarning_ = true;
    // The alert is presented later from the queue, so it takes its own copy and shows the limit as
    // it stood at this moment.
    const SettingsStruct copy = *record;
    later(0, [this, copy]() { presentAlarmWarningAlert(copy); });
}

void SoundNotificationManager::presentAlarmWarningAlert(const SettingsStruct& record)
{
    auto& presenter = AlertPresenter::current();
    const QString message = QStringLiteral(
        "Sound alarm is enabled and will play when your device reaches %1% without a Voltaro connected.\n\n"
        "You're currently in Manual Mode - adjust the target level from the Control tab to change when "
        "the alarm sounds.\n\nConnect your Voltaro device to enable automatic charging control instead.")
                                .arg(record.chargeLimit);
    // The alert may still be open when the manager is gone, so its button tests this before
    // calling back.
    std::weak_ptr<bool> alive = alive_;
    // "Got it" is also the answer Escape gives.
    presenter.present(alarmWarningTitle, message,
        {{QStringLiteral("Got it"), false, nullptr, true}, {QStringLiteral("Disable Alarm"), true, [this, alive]() {
                                                                if (alive.lock())
                                                                    disableAlarm();
                                                            }}});
}

void SoundNotificationManager::withdrawAlarmWarning()
{
    // A dongle controls the charge again: the warning's "without a Voltaro connected" and
    // "Manual Mode" no longer hold.
    if (auto* presenter = AppContext::current().find<AlertPresenter>())
        presenter->withdraw(alarmWarningTitle);
}

void SoundNotificationManager::disableAlarm()
{
    // Looked up when the user answers, so the change applies to the device selected then, which
    // may differ from the one selected when the alert opened.
    const auto index = currentDeviceIndex();
    if (!index)
        return;
    auto& store = SettingsStore::shared();
    // The setting is changed and saved before the sound stops, so any check that follows finds the
    // alarm switched off.
    store.modify(*index, [](SettingsStruct& s) { s.soundAlarmWhenTargetReached = false; });
    store.saveSettings(store.settings());
    stopAlarm();
    // Lets the warning appear again should the user switch the alarm back on.
    hasShownAlarmWarning_ = false;
    line(QStringLiteral("Alarm disabled by user"));
}

void SoundNotificationManager::setReconnecting(bool reconnecting)
{
    // Only real changes go on, so repeated start or stop notifications post nothing.
    if (reconnecting == isReconnecting_)
        return;
    isReconnecting_ = reconnecting;
    line(QStringLiteral("Reconnection status changed to: ")
        + (reconnecting ? QStringLiteral("reconnecting") : QStringLiteral("stable")));
    // The callback goes through the main queue while the notification below is posted directly.
    // Whether a callback is assigned is tested when the queued body runs.
    later(0, [this, reconnecting]() {
        if (reconnectionStatusCallback)
            reconnectionStatusCallback(reconnecting);
    });
    UserInfo info;
    info.set(SoundAlarmNotifications::isReconnectingKey, reconnecting);
    NotificationCenter::shared().post(SoundAlarmNotifications::reconnectionStatusChanged, info);
}

void SoundNotificationManager::disableScannerFailureMonitoring()
{
    line(QStringLiteral("Scanner failure monitoring DISABLED - not this module's responsibility"));
    if (scanFailureMonitorTimer_)
        scanFailureMonitorTimer_->invalidate();
    scanFailureMonitorTimer_.reset();
}

// Clears the failure counters as well, whereas disableScannerFailureMonitoring() only drops the
// timer.
void SoundNotificationManager::resetScannerFailureMonitoring()
{
    line(QStringLiteral("resetScannerFailureMonitoring called but monitoring is DISABLED"));
    consecutiveFailedAttempts_ = 0;
    lastScanAttemptTime_.reset();
    if (scanFailureMonitorTimer_)
        scanFailureMonitorTimer_->invalidate();
    scanFailureMonitorTimer_.reset();
}

// Clears both flags, so the next disconnection starts afresh. Notices already scheduled are left
// to checkForTargetReached(), which cancels them once it sees the engine running.
void SoundNotificationManager::voltaroConnected()
{
    line(QStringLiteral("Voltaro connected, stopping any alarms"));
    stopAlarm();
    withdrawAlarmWarning();
    hasReachedTargetBefore_ = false;
    hasShownAlarmWarning_ = false;
    resetScannerFailureMonitoring();
    setReconnecting(false);
}

void SoundNotificationManager::voltaroDisconnected()
{
    line(QStringLiteral("Voltaro disconnected, alarm mode may activate"));
    hasReachedTargetBefore_ = false;
    hasShownAlarmWarning_ = false;
    // showAlarmWarningIfNeeded() tests the engine again after the 2 s, so a quick reconnection
    // brings up no warning.
    later(2.0, [this]() { showAlarmWarningIfNeeded(); });
}

// Makes sure that arrival notices are pending while the app is in the background. The 300 s guard
// still applies, so a recent set is kept.
void SoundNotificationManager::appDidEnterBackground()
{
    const auto record = currentDeviceSettings();
    if (!record || !record->soundAlarmWhenTargetReached || engineRunning())
        return;
    auto& battery = BatteryManager::shared();
    if (!battery.isCharging())
        return;
    const int level = battery.batteryLevel();
    if (level < record->chargeLimit)
        scheduleEstimatedNotifications(level, static_cast<int>(record->chargeLimit));
}

void SoundNotificationManager::appWillEnterForeground()
{
    // Each estimated notice sets the badge to 1; opening the app clears it.
    LocalNotifications::shared().setBadgeCount(0);
    // The level may have crossed the target in the meantime, so the check does not wait for the
    // next battery notification.
    forceCheck();
}

} // namespace voltaro
