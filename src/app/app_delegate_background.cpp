// The application's own background wake-ups: the requests it files while no window is shown, and
// the two handlers that look at the battery and the dongle when a request comes due.
#include "app/app_delegate.h"

#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/charge_path_memory.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/silent_reconnection.h"
#include "platform/bluetooth/ble_peripheral.h"
#include "platform/format/text_format.h"
#include "platform/power/power_source_provider.h"
#include "platform/runtime/clock.h"
#include "platform/system/app_state.h"
#include "platform/system/background_task_scheduler.h"
#include "platform/system/sleep_wake_monitor.h"
#include "scheduler/charging_scheduler_engine.h"

namespace voltaro {

namespace {

// A desktop process is never suspended in the background, so its own timers keep running and the
// wake-ups only back them up: they come at the pace a mobile system grants them, each request's
// offset stretched alike so that their order stays. The 10 s refresh comes every 2 minutes: it
// takes back a hold no engine supervises, and has to do so well within the 5 minutes the limit
// may go unwatched after a fault.
constexpr double kWakeStretch = 12;

// The scheduler has work in hand: it is active or in any phase but inactive.
bool schedulerBusy()
{
    // A missing scheduler counts as idle, so the requests that depend on this answer are then not
    // filed.
    const auto scheduler = ChargingSchedulerEngine::shared();
    return scheduler
        && (scheduler->schedulerActive() || scheduler->currentPhase() != ChargingSchedulerEngine::Phase::inactive);
}

// The offset is given unstretched and multiplied here: 10 becomes 120 s from now, 30 becomes 360 s
// and 60 becomes 720 s. Callers must not stretch it themselves. The failure text is only a prefix,
// to which the reason is added.
bool submit(
    const QString& identifier, BackgroundTaskKind kind, double offset, const QString& success, const QString& failure)
{
    const bool ok = BackgroundTaskScheduler::shared().submit(
        {identifier, kind, Clock::now().addingTimeInterval(offset * kWakeStretch)});
    if (ok)
        VoltaroLogger::essential(success, LogCategory::app);
    else
        VoltaroLogger::error(failure + QStringLiteral("the identifier is not registered"), LogCategory::app);
    return ok;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool linkConnected()
{
    return BLEManager::shared().isPeripheralConnected();
}

// The link is not tested here, so a caller has to check it first. The origin travels with the
// message, while the second text goes to the command log only.
void sendStat(const QString& origin, const QString& logText)
{
    BLEManager::shared().sendMessage(dongle::kSTAT, origin);
    VoltaroLogger::logCommand(logText);
}

// Completes a task once, whichever of the run and its expiration gets there first.
struct CompleteOnce {
    // Shared ownership keeps the task alive until it is completed; afterwards this pointer is
    // empty, so only the done flag may be consulted.
    std::shared_ptr<BackgroundTask> task;
    bool done = false;
    void operator()(bool success)
    {
        // The flag is set before the task is told, so a second call, even one made from within the
        // completion, returns here and never reaches the emptied pointer.
        if (std::exchange(done, true))
            return;
        task->setTaskCompleted(success);
        // The task holds its expiration handler, which holds this: the cycle ends here.
        auto finished = std::move(task);
        // Dropping the handler may release the last owner of this object. The task was moved to a
        // local for that reason, and no member may be touched after this line.
        finished->setExpirationHandler({});
    }
};

} // namespace

// The powered check is filed every time, the scheduler's check only while the scheduler is busy.
// With the stretch they come due after 360 s and 720 s. Both wake-up paths that end in this call
// rely on it to keep the chain of checks going.
void AppDelegate::submitBackgroundProcessingTask()
{
    submit(backgroundProcessingIdentifier, BackgroundTaskKind::processing, 30,
        QStringLiteral("✅ Background check (powered) submitted - will execute in ~30s when powered"),
        QStringLiteral("Failed to submit Background check (powered): "));
    if (!schedulerBusy())
        return;
    submit(schedulerPeriodicCheckIdentifier, BackgroundTaskKind::processing, 60,
        QStringLiteral("✅ Background check (unpowered/scheduler) submitted - will execute in ~60s even when unplugged"),
        QStringLiteral("Failed to submit Background check (unpowered): "));
}

// Same pattern as the processing requests, with shorter offsets: 120 s for the plain refresh and
// 360 s for the scheduler's. An idle scheduler gets no request of its own, and the next run of
// either handler asks again whether it is busy.
void AppDelegate::submitBackgroundRefreshTask()
{
    submit(appRefreshIdentifier, BackgroundTaskKind::appRefresh, 10,
        QStringLiteral("✅ Background refresh submitted - requesting 10s interval"),
        QStringLiteral("Failed to submit Background refresh task: "));
    if (!schedulerBusy())
        return;
    submit(schedulerAppRefreshIdentifier, BackgroundTaskKind::appRefresh, 30,
        QStringLiteral("✅ Background refresh (scheduler) submitted - requesting 30s interval"),
        QStringLiteral("Failed to submit Background refresh (scheduler) task: "));
}

// Registration has to come before the first submit of these two identifiers, since a request for
// an unregistered identifier is refused. The task handlers look the delegate up when they run
// instead of capturing it, so a task that comes due without a delegate is simply completed as a
// success and not left open.
void AppDelegate::registerBackgroundTasks()
{
    auto& scheduler = BackgroundTaskScheduler::shared();
    (void)scheduler.registerForTask(backgroundProcessingIdentifier, [](std::shared_ptr<BackgroundTask> task) {
        if (auto* self = AppDelegate::current())
            self->handleBackgroundProcessingTask(task);
        else
            task->setTaskCompleted(true);
    });
    (void)scheduler.registerForTask(appRefreshIdentifier, [](std::shared_ptr<BackgroundTask> task) {
        if (auto* self = AppDelegate::current())
            self->handleAppRefreshTask(task);
        else
            task->setTaskCompleted(true);
    });
    // Unlike the task handlers, this observer captures the delegate itself, so the observation
    // kept in the member must not outlive it. Only a change of the battery state re-arms the
    // waiting message; other power changes leave it silent.
    powerChanges_ = PowerSourceProvider::shared().observeChanges([this](PowerSourceChange change) {
        if (change == PowerSourceChange::batteryState)
            toldWaitingForPower_ = false;
    });
    // After a resume the handlers run at once rather than at the dates filed before the sleep.
    resume_ = SleepWakeMonitor::shared().registerForSystemPowerEvents([](SystemPowerEvent event) {
        // Only a wake-up with the application in the background files the two immediate requests.
        // Other power events, and a wake-up in any other application state, leave the dates
        // already filed as they are.
        if (event != SystemPowerEvent::didWake
            || AppStateService::shared().applicationState() != ApplicationState::background)
            return;
        auto& tasks = BackgroundTaskScheduler::shared();
        // The refresh first: the processing run files the next refresh, which would replace it.
        (void)tasks.submit({appRefreshIdentifier, BackgroundTaskKind::appRefresh, std::nullopt});
        (void)tasks.submit({backgroundProcessingIdentifier, BackgroundTaskKind::processing, std::nullopt});
    });
}

void AppDelegate::handleBackgroundProcessingTask(const std::shared_ptr<BackgroundTask>& task)
{
    // The powered request runs only on external power, as the system would hold it back: a due
    // request on battery is filed again and its run ends here. The wait is told once, and again
    // only after the power has changed. No power is no proof of a battery while a dongle may hold
    // it off by our own cut: the check runs, and brings supervision back to give the power back.
    if (!PowerSourceProvider::shared().externalPowerAdapterDetails()
        && !MainEngineService::shared().mayBeHeldOffByUs()) {
        // The exchange returns the old value: the first blocked run finds false, logs and leaves
        // true behind, and the following ones find true and stay silent.
        if (!std::exchange(toldWaitingForPower_, true))
            VoltaroLogger::essential(
                QStringLiteral("🔥 Background check: waiting for external power - request filed again"),
                LogCategory::app);
        // The request that led here is used up, so a new one is filed before the task is
        // completed. Without it the powered check would not come round again from this path. The
        // refresh request is not touched here; its own handler renews it.
        submitBackgroundProcessingTask();
        task->setTaskCompleted(true);
        return;
    }
    // A run that got past the power test ends the waiting period, so the next time the check is
    // held back the message appears again.
    toldWaitingForPower_ = false;
    runWakeHandler(task, false);
}

void AppDelegate::handleAppRefreshTask(const std::shared_ptr<BackgroundTask>& task)
{
    // A task of another kind is turned away before any battery or link work starts. It is
    // completed as failed, and its expiration handler is replaced by an empty one first.
    if (task->kind() != BackgroundTaskKind::appRefresh) {
        VoltaroLogger::error(QStringLiteral("Background refresh task has the wrong kind"), LogCategory::app);
        task->setExpirationHandler([] {});
        task->setTaskCompleted(false);
        return;
    }
    runWakeHandler(task, true);
}

// Both wake-ups share this body, and the flag picks the texts and the few steps that differ. The
// order matters: the expiration is armed before any work, the battery and the scheduler are
// brought up to date before the engine is judged, and the next requests are filed before the task
// is completed.
void AppDelegate::runWakeHandler(const std::shared_ptr<BackgroundTask>& task, bool refresh)
{
    const QString name = refresh ? QStringLiteral("Background refresh") : QStringLiteral("Background check");
    // By value: the delayed steps below call it after this function has returned.
    auto line = [name](const QString& text) { return QString(text).replace(QStringLiteral("%T"), name); };
    auto& power = PowerSourceProvider::shared();
    // This one captures by reference and is called only while the function runs, so it must not be
    // handed to a delayed step. The percentage is cut off, not rounded: a level of 0.29 times 100
    // is just under 29 in floating point and is logged as 28.
    auto platformLine = [&power] {
        const double level = power.deviceBatteryLevel();
        return QStringLiteral("%1, Level: %2%")
            .arg(static_cast<int>(power.deviceBatteryState()))
            .arg(static_cast<int>(level * 100));
    };

    if (refresh) {
        VoltaroLogger::essential(
            QStringLiteral("🔥 Background refresh: Guaranteed charging state check executing!"), LogCategory::app);
        VoltaroLogger::essential(QStringLiteral("🔥 Background refresh State - Battery: ") + platformLine()
                + QStringLiteral(", BLE Connected: ") + boolText(linkConnected()),
            LogCategory::app);
    } else {
        VoltaroLogger::essential(
            QStringLiteral("🔥 Background check: Executing NOW (OLD RELIABLE METHOD)"), LogCategory::app);
        VoltaroLogger::essential(QStringLiteral("🔥 Background time remaining: ")
                + swiftDescription(AppStateService::shared().backgroundTimeRemaining()) + QStringLiteral("s"),
            LogCategory::app);
    }

    // One object is shared by the normal end of the run and the expiration handler, so its flag
    // decides between them and the task is completed a single time.
    auto complete = std::make_shared<CompleteOnce>(CompleteOnce {task});
    task->setExpirationHandler([complete, line] {
        MainQueue::post([complete, line] {
            // The expiration is posted to the main queue, so the run may have finished in the
            // meantime. The completion would ignore a second call by itself, but without this test
            // a needless heartbeat would still be sent.
            if (complete->done)
                return;
            VoltaroLogger::essential(
                line(QStringLiteral("⏰ %T: Expiration imminent - sending final heartbeat")), LogCategory::app);
            // The heartbeat goes out before the task is given up, because completing it tells the
            // system that the work is over. Without a link only the completion, as failed,
            // remains.
            if (linkConnected())
                sendStat(
                    line(QStringLiteral("%T_expirationHandler")), QStringLiteral("AT+STAT (expiration heartbeat)"));
            (*complete)(false);
        });
    });

    // Monitoring ends up switched on whatever it was before, and the toggle comes ahead of the
    // battery reads that the rest of the run decides on.
    power.setBatteryMonitoringEnabled(false);
    power.setBatteryMonitoringEnabled(true);
    if (refresh)
        MainEngineService::shared().start();

    auto& battery = BatteryManager::shared();
    // A cache aged 0.4 is used as it is, one aged 0.5 or more is read again, so two wake-ups close
    // together share one reading.
    if (battery.cacheAge() >= 0.5)
        battery.updateCachedValues();
    const bool charging = battery.cachedIsCharging();
    // The link state is read once and used for every branch below, so a link that drops halfway
    // does not change the path of this run. The delayed step after a reconnect asks again.
    const bool connected = linkConnected();
    if (refresh) {
        VoltaroLogger::essential(QStringLiteral("🔥 Background refresh: Charging: ") + boolText(charging)
                + QStringLiteral(", Connected: ") + boolText(connected),
            LogCategory::app);
    } else {
        VoltaroLogger::essential(QStringLiteral("🔥 Background check State - Battery: ") + platformLine()
                + QStringLiteral(", Charging: ") + boolText(charging) + QStringLiteral(", BLE: ") + boolText(connected),
            LogCategory::app);
    }

    // Recovery comes before the engine is looked up, so the lookup below sees whatever state it
    // leaves behind.
    if (const auto scheduler = ChargingSchedulerEngine::shared())
        scheduler->detectStallAndRecover();

    auto& service = MainEngineService::shared();
    // Locking the weak reference keeps the engine alive until this function returns, so the
    // branches below can use it without locking again. An engine that exists but is stopped still
    // counts as not running.
    const auto engine = EngineProcessState::shared().currentControlEngine.lock();
    const bool engineRunning = engine && engine->controlEngineRunning.get();

    // Stale means a link without any engine object; a stopped engine does not count and is dealt
    // with further down. This block does not end the run: with no engine the not-running branch
    // below is taken as well, and while charging it asks for the connection flow too.
    if (connected && !engine) {
        VoltaroLogger::essential(
            line(QStringLiteral("🚨 %T: STALE CONNECTION DETECTED - BLE connected but no ControlEngine")),
            LogCategory::app);
        if (charging) {
            VoltaroLogger::essential(
                line(QStringLiteral(
                    "🚨 %T: Device charging with stale connection - requesting debounced connection flow")),
                LogCategory::scanner);
            service.startConnectionFlowIfIdle(line(QStringLiteral("%T - stale connection recovery")), false, 15);
        } else if (!refresh) {
            VoltaroLogger::essential(
                QStringLiteral("🚨 Background check: Stale connection detected but not charging - waiting for plug-in"),
                LogCategory::scanner);
        } else {
            // The cached reading said not charging, so the refresh looks for other grounds to
            // bring supervision back: the platform's own battery state, a linked peripheral that
            // is already known, or a remembered cut among the known devices. Any one is enough.
            // With no peripheral object the second ground is false.
            const auto known = service.knownDeviceUUIDs();
            const auto peripheral = BLEManager::shared().blePeripheral.get();
            const bool linkedKnown = peripheral && known.contains(peripheral->identifier());
            const bool cutByUs = ChargePathMemory::mayHoldTheOutputOff(known);
            const auto state = power.deviceBatteryState();
            // Full counts like charging here. A battery that is full and draws nothing is not
            // charging by the cache, yet it still leads to recovery.
            const bool chargingOrFull = state == DeviceBatteryState::charging || state == DeviceBatteryState::full;
            if (chargingOrFull || linkedKnown || cutByUs) {
                // Only the text depends on this order. If several grounds hold, the first is
                // logged, and the connection flow is requested in the same way for each.
                const QString reason = chargingOrFull ? QStringLiteral("charging with no engine")
                    : linkedKnown
                    ? QStringLiteral("connected to a known Voltaro with no engine — the hold is unsupervised")
                    : QStringLiteral("this app cut the power and is no longer supervising the hold");
                VoltaroLogger::essential(
                    QStringLiteral("🚨 Background refresh: Recovering supervision — ") + reason, LogCategory::scanner);
                service.startConnectionFlowIfIdle(
                    QStringLiteral("Background refresh - supervised hold recovery"), false, 60);
            } else {
                VoltaroLogger::essential(QStringLiteral("🚨 Background refresh: Stale connection, not charging, nothing "
                                                        "to supervise - waiting for plug-in"),
                    LogCategory::scanner);
            }
        }
    }

    if (engineRunning) {
        VoltaroLogger::essential(
            line(QStringLiteral("🔥 %T: ControlEngine already running - immediate heartbeat approach")),
            LogCategory::app);
        const QString origin = line(QStringLiteral("%T_immediateHeartbeat"));
        if (connected) {
            VoltaroLogger::essential(
                line(QStringLiteral("🔥 %T: BLE connected - sending immediate heartbeat")), LogCategory::app);
            sendStat(origin, QStringLiteral("AT+STAT (immediate heartbeat)"));
            // The heartbeat goes first, so the dongle hears from the application even if the
            // process gets no time for the timer to fire.
            engine->setupBatteryCheckTimer(true);
            VoltaroLogger::essential(
                line(QStringLiteral("🔥 %T: 3s timer ensured active - will continue if the system allows")),
                LogCategory::app);
        } else {
            VoltaroLogger::essential(
                line(QStringLiteral("🔥 %T: BLE disconnected - attempting silent reconnect")), LogCategory::app);
            // The manager may be absent. Then no reconnect is started here, and the delayed step
            // below merely finds out whether the link came back some other way.
            if (engine->silentReconnectionManager)
                engine->silentReconnectionManager->startSilentReconnection(std::nullopt);
            // The reconnect gets half a second; if the link is still down, nothing is sent. The
            // run does not wait for this step but goes on to file the requests and complete the
            // task. The texts are therefore captured by value, and the engine is not captured at
            // all.
            MainQueue::after(0.5, [line, origin] {
                if (!linkConnected())
                    return;
                VoltaroLogger::essential(
                    line(QStringLiteral("🔥 %T: Reconnected - sending immediate heartbeat")), LogCategory::app);
                sendStat(origin, QStringLiteral("AT+STAT (immediate heartbeat after reconnect)"));
            });
        }
        // Posted whether the link is up or still being restored, but only while charging.
        if (charging)
            NotificationCenter::shared().post(Notifications::requestTakeChargeActionOptimized);
    } else {
        VoltaroLogger::essential(
            line(QStringLiteral("🔥 %T: ControlEngine not running - need to establish control")), LogCategory::app);
        if (charging) {
            VoltaroLogger::essential(
                line(QStringLiteral(
                    "🔥 %T: Device charging without ControlEngine - requesting debounced connection flow (BLE state: "))
                    + (connected ? QStringLiteral("connected") : QStringLiteral("disconnected")) + QStringLiteral(")"),
                LogCategory::scanner);
            service.startConnectionFlowIfIdle(line(QStringLiteral("%T - ControlEngine not running")), false, 15);
        } else if (service.mayBeHeldOffByUs()) {
            VoltaroLogger::essential(
                line(QStringLiteral("🔥 %T: Not charging because we cut the power - resuming supervision of the hold")),
                LogCategory::scanner);
            service.startConnectionFlowIfIdle(line(QStringLiteral("%T - resuming remembered hold")), false, 120);
        }
    }

    // The powered check renews both chains, the refresh only its own. A refresh that filed the
    // check too would push its date back every two minutes, and the check, due after six, might
    // not come round.
    if (!refresh)
        submitBackgroundProcessingTask();
    submitBackgroundRefreshTask();
    (*complete)(true);
    VoltaroLogger::essential(line(QStringLiteral("🔥 %T completed successfully")), LogCategory::app);
}

} // namespace voltaro
