/*
 * Turns outside events into scheduler checks: battery changes, commands, settings changes and a
 * repeating timer. setupNotificationObservers and startSchedulerCheckTimer connect the sources,
 * and both hold the engine weakly, so neither keeps it alive. Most handlers lead to
 * checkScheduler, while the full-charge and stop commands change the shared state directly and
 * notify at once. Since a check can itself post a settings change, handleSettingsChanged guards
 * against being entered again.
 */
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/linked_control_engine.h"
#include "scheduler/scheduler_host.h"

namespace voltaro {

namespace {
constexpr auto kScheduler = LogCategory::scheduler;
} // namespace

// The engine must already be owned by a shared_ptr, so this cannot be called from its constructor:
// the weak pointer would be empty and the handlers would silently do nothing. A second call would
// add a second set of observers and handle each event twice.
void ChargingSchedulerEngine::setupNotificationObservers()
{
    auto& center = NotificationCenter::shared();
    std::weak_ptr<ChargingSchedulerEngine> weak = weak_from_this();
    auto bind = [weak](void (ChargingSchedulerEngine::*handler)()) {
        return [weak, handler](const Notification&) {
            // Locking holds the engine for the whole handler, even if its last outside owner lets
            // go meanwhile.
            if (auto self = weak.lock())
                ((*self).*handler)();
        };
    };
    observers_.push_back(
        center.addObserver(kBatteryLevelDidChange, bind(&ChargingSchedulerEngine::handleBatteryLevelChanged)));
    observers_.push_back(
        center.addObserver(kCheckSchedulerCommand, bind(&ChargingSchedulerEngine::handleCheckSchedulerCommand)));
    observers_.push_back(
        center.addObserver(kStartTopUpNowCommand, bind(&ChargingSchedulerEngine::handleStartTopUpNow)));
    observers_.push_back(
        center.addObserver(kStartTopUp100Command, bind(&ChargingSchedulerEngine::handleStartTopUp100)));
    observers_.push_back(center.addObserver(kStopTopUpCommand, bind(&ChargingSchedulerEngine::handleStopTopUp)));
    observers_.push_back(center.addObserver(
        Notifications::didUpdateVoltaroSettings, bind(&ChargingSchedulerEngine::handleSettingsChanged)));
}

void ChargingSchedulerEngine::handleCheckSchedulerCommand()
{
    checkScheduler(false);
}

void ChargingSchedulerEngine::handleStartTopUpNow()
{
    VoltaroLogger::important(QStringLiteral("Start top-up now command received"), kScheduler);
    checkScheduler(true);
}

void ChargingSchedulerEngine::handleStartTopUp100()
{
    VoltaroLogger::important(QStringLiteral("Start top-up to 100% command received"), kScheduler);
    // Outlives this call: later checks then run even with the scheduler switched off, and reaching
    // the scheduled level no longer makes them idle. The stop command clears it.
    toppingUpTo100_ = true;
    nextTopUpLevel_ = 100;
    nextScheduleTimeString_ = QStringLiteral("Full charge (will not stop)");
    schedulerActive_ = true;
    notifySchedulerTriggered();
}

void ChargingSchedulerEngine::handleStopTopUp()
{
    VoltaroLogger::important(QStringLiteral("Stop top-up command received"), kScheduler);
    toppingUpTo100_ = false;
    // Set before the notifications below, so a listener that reacts by running a check already
    // finds the stop in force. The phase is left for the next check to reset.
    setSchedulerStoppedForcefully(true);
    schedulerActive_ = false;
    schedulerPending_ = false;
    notifySchedulerStopped();
    NotificationCenter::shared().post(
        Notifications::schedulerStatusChanged, UserInfo {{NotificationKeys::status, QStringLiteral("stopped")}});
}

// Runs a check when the user switched the scheduler on or off, or when the limit in force moved;
// the first change after start only records both. The check's own settings post is dropped.
void ChargingSchedulerEngine::handleSettingsChanged()
{
    if (isProcessingSettingsChange_) {
        VoltaroLogger::debug(
            QStringLiteral("Ignoring re-entrant handleSettingsChanged call (already processing)"), kScheduler);
        return;
    }
    isProcessingSettingsChange_ = true;
    const auto device = selectedDeviceIndex();
    if (!device) {
        // Each way out after the flag is set has to clear it, or all later settings changes would
        // be ignored.
        isProcessingSettingsChange_ = false;
        return;
    }
    const bool enabled = SettingsStore::shared().settings()[*device].chargingSchedulerEnabled;
    if (lastKnownSchedulerEnabled_ && *lastKnownSchedulerEnabled_ != enabled) {
        VoltaroLogger::important(enabled
                ? QStringLiteral("Scheduler enabled by user - running forced scheduler check")
                : QStringLiteral("Scheduler disabled by user - running forced scheduler check"),
            kScheduler);
        // Serves both directions: after switching off, the check takes its disabled branch and
        // resets the state.
        checkScheduler(false);
    }
    lastKnownSchedulerEnabled_ = enabled;
    int limit = 0;
    // Worked out after the check above, so it reflects the state that check left. With a stored
    // limit of 80 and a base of 60, becoming active in the base phase moves the limit from 80 to
    // 60 and leads to another check.
    if (schedulerActive_) {
        limit = currentPhase_ == Phase::chargeToTopup ? schedulerTopupLevel_ : schedulerBaseLevel_;
    } else {
        const auto& settings = SettingsStore::shared().settings();
        // The index is tested again because the check above may have run other code since the
        // device was looked up.
        limit = *device < settings.size() ? static_cast<int>(settings[*device].chargeLimit) : 0;
    }
    if (lastKnownActiveLimit_ != -1 && lastKnownActiveLimit_ != limit) {
        VoltaroLogger::important(QStringLiteral("Active limit changed from %1% to %2% - running scheduler check")
                                     .arg(lastKnownActiveLimit_)
                                     .arg(limit),
            kScheduler);
        checkScheduler(false);
    }
    // This is the limit from before the second check. If that check moves it again, the difference
    // is noticed at the next settings change.
    lastKnownActiveLimit_ = limit;
    isProcessingSettingsChange_ = false;
}

void ChargingSchedulerEngine::handleBatteryLevelChanged()
{
    const auto device = selectedDeviceIndex();
    if (!device)
        return;
    const int soc = host_->batteryLevel();
    const double watts = controlEngine_ && controlEngine_->exists() ? controlEngine_->watts() : 0.0;
    // The two state flags cover a full charge that runs while the scheduler is switched off.
    if (SettingsStore::shared().settings()[*device].chargingSchedulerEnabled || schedulerActive_ || schedulerPending_) {
        VoltaroLogger::debug(
            QStringLiteral("SoC changed to %1% - running scheduler check to update estimates").arg(soc), kScheduler);
        checkScheduler(false);
    }
    // Comes after the check, so this sample affects later estimates only, and runs even when the
    // scheduler is off. Without a live control engine the power passed is 0.
    learnChargeRate(soc, watts);
}

// Safe to repeat as far as the timer goes: a second call keeps the existing one, though it still
// asks for wake observation. The timer is needed because a start can fall due by the passing of
// time alone, with no battery or settings event to trigger a check.
void ChargingSchedulerEngine::startSchedulerCheckTimer()
{
    observeSystemWake();
    if (schedulerCheckTimer_) {
        VoltaroLogger::debug(QStringLiteral("Scheduler check timer already active"), kScheduler);
        return;
    }
    std::weak_ptr<ChargingSchedulerEngine> weak = weak_from_this();
    schedulerCheckTimer_ = Timer::scheduled(kSchedulerCheckInterval, true, [weak]() {
        auto self = weak.lock();
        if (!self)
            return;
        // Looked up on each tick, so the timer follows a changed selection and keeps running while
        // no device is selected.
        const auto device = self->selectedDeviceIndex();
        if (!device)
            return;
        if (SettingsStore::shared().settings()[*device].chargingSchedulerEnabled || self->schedulerActive_
            || self->schedulerPending_) {
            VoltaroLogger::debug(QStringLiteral("⏰ 1-minute scheduler check timer fired"), kScheduler);
            self->checkScheduler(false);
        }
    });
    VoltaroLogger::important(QStringLiteral("✅ Started 1-minute scheduler check timer"), kScheduler);
}

} // namespace voltaro
