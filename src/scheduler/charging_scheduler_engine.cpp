/*
 * Sets up and tears down the scheduler, links it to a control engine and finds the device record
 * the other methods work on. It also keeps the user's manual stop as a deadline in that record and
 * passes start and stop events to the listener. Events that arrive before the engine is ready are
 * held in two flags until flushPendingListenerNotifications delivers them. A system wake leads to
 * stall recovery.
 */
#include "scheduler/charging_scheduler_engine.h"

#include "common/analytics_manager.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/services/charging_scheduler_engine_listener.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/sleep_wake_monitor.h"
#include "scheduler/control_engine_link.h"
#include "scheduler/linked_control_engine.h"
#include "scheduler/scheduler_host.h"

#include <algorithm>

namespace voltaro {

namespace {
constexpr auto kScheduler = LogCategory::scheduler;
} // namespace

std::shared_ptr<ChargingSchedulerEngine> ChargingSchedulerEngine::create(std::shared_ptr<SchedulerHost> host)
{
    auto engine = std::make_shared<ChargingSchedulerEngine>(Private {}, std::move(host));
    // Runs after construction because weak_from_this() and shared_from_this() work only once a
    // shared_ptr owns the object.
    engine->setupNotificationObservers();
    return engine;
}

std::shared_ptr<ChargingSchedulerEngine> ChargingSchedulerEngine::shared()
{
    auto* found = AppContext::current().find<ChargingSchedulerEngine>();
    return found ? found->shared_from_this() : nullptr;
}

ChargingSchedulerEngine::ChargingSchedulerEngine(Private, std::shared_ptr<SchedulerHost> host)
    : host_(std::move(host))
{
    const auto stored = UserDefaults::standard().integerForKey(kAdaptiveStartOffsetKey);
    // Clamped while still 64 bits wide, so an oversized stored number cannot change its value in
    // the narrowing to int.
    adaptiveStartOffsetSeconds_
        = static_cast<int>(std::clamp<std::int64_t>(stored, -kMaxAdaptiveStartOffset, kMaxAdaptiveStartOffset));
}

ChargingSchedulerEngine::~ChargingSchedulerEngine()
{
    // Observers go before the timers are stopped. A timer that was not started is null and is
    // skipped.
    observers_.clear();
    for (auto* timer : {&microChargingTimer_, &microChargingEndTimer_, &schedulerCheckTimer_}) {
        if (*timer)
            (*timer)->invalidate();
    }
}

// ---- Links and the selected device ----

void ChargingSchedulerEngine::setListener(std::weak_ptr<ChargingSchedulerEngineListener> listener)
{
    listener_ = std::move(listener);
}

void ChargingSchedulerEngine::setControlEngine(std::weak_ptr<ControlEngine> engine)
{
    // An engine that is already gone unlinks the scheduler, which then works with device 0 and
    // queues its notifications.
    if (engine.expired())
        controlEngine_.reset();
    else
        controlEngine_ = std::make_shared<ControlEngineLink>(std::move(engine));
}

void ChargingSchedulerEngine::linkControlEngine(std::shared_ptr<LinkedControlEngine> engine)
{
    controlEngine_ = std::move(engine);
}

std::optional<std::size_t> ChargingSchedulerEngine::selectedDeviceIndex() const
{
    int index = 0;
    if (controlEngine_ && controlEngine_->exists())
        index = std::max(0, controlEngine_->currentSelectedDevice());
    const auto index_ = static_cast<std::size_t>(index);
    // An empty settings list ends here too, since even index 0 is past its end.
    if (index_ >= SettingsStore::shared().settings().size())
        return std::nullopt;
    return index_;
}

std::optional<int> ChargingSchedulerEngine::selectedIndexInt() const
{
    if (auto index = selectedDeviceIndex())
        return static_cast<int>(*index);
    return std::nullopt;
}

const SettingsStruct* ChargingSchedulerEngine::selectedRecord() const
{
    auto index = selectedDeviceIndex();
    // Points into the shared settings list, so use it at once and do not keep it across a change
    // to that list.
    return index ? &SettingsStore::shared().settings()[*index] : nullptr;
}

int ChargingSchedulerEngine::batteryLevelFresh() const
{
    return host_->batteryLevel();
}

Date ChargingSchedulerEngine::lastCheckTime() const
{
    // Without a stored date the last check counts as infinitely long ago, not as just now.
    return UserDefaults::standard().dateForKey(kLastCheckTimeKey).value_or(Clock::distantPast());
}

int ChargingSchedulerEngine::baseEnforcementWindow(int deviceIndex)
{
    const auto& settings = SettingsStore::shared().settings();
    if (deviceIndex < 0 || static_cast<std::size_t>(deviceIndex) >= settings.size())
        return kDefaultBaseEnforcementWindowSeconds;
    const auto stored = settings[static_cast<std::size_t>(deviceIndex)].schedulerBaseEnforcementWindow;
    // Zero and negative values mean "not set" and give 28800 s, the same as an unknown device.
    // Larger values are cut to one day: 100000 becomes 86400.
    if (stored < 1)
        return kDefaultBaseEnforcementWindowSeconds;
    return static_cast<int>(std::min<std::int64_t>(stored, 86400));
}

// A manual stop used to live under two user-defaults keys; it moves into the one record it can
// only have meant, and the keys go in every case.
void ChargingSchedulerEngine::migrateLegacyForceStopKeys()
{
    auto& defaults = UserDefaults::standard();
    if (!defaults.contains(kLegacyStoppedKey) && !defaults.contains(kLegacyStoppedUntilKey))
        return;
    auto& store = SettingsStore::shared();
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < store.settings().size(); ++i) {
        if (store.settings()[i].deviceAddress)
            candidates.push_back(i);
    }
    // Records with a device address are preferred; only when none has one do all records become
    // candidates.
    if (candidates.empty()) {
        for (std::size_t i = 0; i < store.settings().size(); ++i)
            candidates.push_back(i);
    }
    const auto until = defaults.dateForKey(kLegacyStoppedUntilKey);
    // The stop moves only if its deadline is still ahead and exactly one candidate exists. With
    // two or more it cannot be assigned, so it is dropped.
    if (defaults.boolForKey(kLegacyStoppedKey) && until && *until > Clock::now() && candidates.size() == 1) {
        const auto& record = store.settings()[candidates.front()];
        // A pause the record already holds wins over the old one, and a record with its scheduler
        // off gets none.
        if (record.chargingSchedulerEnabled && !record.schedulerPauseUntil) {
            store.modify(candidates.front(), [&](SettingsStruct& s) { s.schedulerPauseUntil = until; });
            store.modify(candidates.front(), [](SettingsStruct& s) { s.oneTimeScheduleOccurrence.reset(); });
            store.saveSettings(store.settings());
        }
    }
    defaults.removeObject(kLegacyStoppedKey);
    defaults.removeObject(kLegacyStoppedUntilKey);
}

std::int64_t ChargingSchedulerEngine::timeToNextScheduleForAnalytics() const
{
    auto next = findNextScheduleInfo(false, std::nullopt);
    // Zero also stands for "no schedule found".
    return next ? next->timeUntil : 0;
}

// ---- Manual stop ----

std::optional<Date> ChargingSchedulerEngine::schedulerPauseUntil() const
{
    const auto* record = selectedRecord();
    return record ? record->schedulerPauseUntil : std::nullopt;
}

bool ChargingSchedulerEngine::schedulerStoppedForcefully() const
{
    // Only the presence of a deadline counts here; it is not compared with the clock, so a past
    // deadline still reads as stopped until it is cleared.
    return schedulerPauseUntil().has_value();
}

void ChargingSchedulerEngine::setSchedulerStoppedForcefully(bool stopped)
{
    const auto device = selectedDeviceIndex();
    if (!device)
        return;
    // Must come before the new state is written. Old keys left in place could bring a former stop
    // back after the user has resumed.
    migrateLegacyForceStopKeys();
    auto& store = SettingsStore::shared();
    if (stopped) {
        ++resumeRevision_;
        const auto grace = std::max<std::int64_t>(0, store.settings()[*device].schedulerGraceTime);
        // The lookup reaches back by the grace time, so a schedule that has just passed can still
        // set the deadline. A schedule at 07:00 with 1800 s of grace pauses until 07:30; with no
        // schedule the pause lasts 24 hours.
        const auto governing = findNextScheduleInfo(true, static_cast<double>(grace));
        const Date deadline = governing ? governing->date.addingTimeInterval(static_cast<double>(grace))
                                        : Clock::now().addingTimeInterval(86400);
        store.modify(*device, [&](SettingsStruct& s) { s.schedulerPauseUntil = deadline; });
        store.modify(*device, [](SettingsStruct& s) { s.oneTimeScheduleOccurrence.reset(); });
    } else {
        // Clearing a stop that is not set changes nothing: the revision stays, nothing is saved
        // and no event is logged.
        if (!store.settings()[*device].schedulerPauseUntil)
            return;
        ++resumeRevision_;
        store.modify(*device, [](SettingsStruct& s) { s.schedulerPauseUntil.reset(); });
    }
    store.saveSettings(store.settings());
    AnalyticsManager::logEvent(QStringLiteral("scheduler_force_stop_flag"),
        AnalyticsParameters {
            {QStringLiteral("force_stop_flag"), stopped},
            {QStringLiteral("reason"), stopped ? QStringLiteral("user_manual_stop") : QStringLiteral("auto_clear")},
            {QStringLiteral("time_to_schedule"), timeToNextScheduleForAnalytics()},
            {QStringLiteral("current_soc"), static_cast<std::int64_t>(batteryLevelFresh())},
        });
}

// ---- Control-engine hand-off ----

bool ChargingSchedulerEngine::engineRunning() const
{
    return controlEngine_ && controlEngine_->exists() && controlEngine_->isRunning();
}

bool ChargingSchedulerEngine::dongleConnected() const
{
    return host_->dongleLink().connected;
}

void ChargingSchedulerEngine::notifySchedulerTriggered()
{
    // A start needs both the dongle and a running engine. Otherwise one flag remembers it, so
    // several starts queued in a row are delivered as one.
    if (dongleConnected() && engineRunning()) {
        pendingActivationNotification_ = false;
        if (auto listener = listener_.lock())
            listener->onSchedulerTriggered();
        return;
    }
    pendingActivationNotification_ = true;
    VoltaroLogger::debug(
        QStringLiteral("Scheduler: Activation notification queued - prerequisites missing"), kScheduler);
}

void ChargingSchedulerEngine::notifySchedulerStopped()
{
    // Unlike a start, a stop does not need the dongle, so it still gets through after a
    // disconnect.
    if (engineRunning()) {
        pendingStopNotification_ = false;
        if (auto listener = listener_.lock())
            listener->onSchedulerStopped();
        return;
    }
    pendingStopNotification_ = true;
    VoltaroLogger::debug(QStringLiteral("Scheduler: Stop notification queued - ControlEngine unavailable"), kScheduler);
}

// A queued stop goes first: the engine reads the present fields in each call anyway.
void ChargingSchedulerEngine::flushPendingListenerNotifications()
{
    if (pendingStopNotification_ && engineRunning()) {
        // Cleared before the call, so that a listener that calls back into this method does not
        // receive the same stop twice. If the listener no longer exists, the notification is
        // dropped.
        pendingStopNotification_ = false;
        if (auto listener = listener_.lock())
            listener->onSchedulerStopped();
    }
    // The conditions are tested again here because the stop delivered above may have changed the
    // engine's state.
    if (pendingActivationNotification_ && dongleConnected() && engineRunning()) {
        pendingActivationNotification_ = false;
        if (auto listener = listener_.lock())
            listener->onSchedulerTriggered();
    }
}

// ---- System wake ----

void ChargingSchedulerEngine::observeSystemWake()
{
    // A second call keeps the existing registration, so one wake does not start recovery twice.
    if (wakeRegistration_)
        return;
    // The callback holds a weak pointer so that it does not keep the scheduler alive; a wake after
    // its destruction does nothing.
    std::weak_ptr<ChargingSchedulerEngine> weak = weak_from_this();
    wakeRegistration_ = SleepWakeMonitor::shared().registerForSystemPowerEvents([weak](SystemPowerEvent event) {
        if (event != SystemPowerEvent::didWake)
            return;
        if (auto self = weak.lock())
            self->detectStallAndRecover();
    });
}

} // namespace voltaro
