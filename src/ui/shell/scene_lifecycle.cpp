/*
 * Reacts to the main window gaining focus, returning to view and leaving it, and passes each
 * change on to the services that care. Services are looked up in the application context at the
 * moment of use, and each step copes with one that is absent. Delayed work is held in two work
 * items, which end with the object. Other parts of the program learn of the changes through posted
 * notifications.
 */
#include "ui/shell/scene_lifecycle.h"

#include "battery/background_power_monitor.h"
#include "ble/ble_manager.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "ota/firmware_update_checker.h"
#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"
#include "scheduler/charging_scheduler_engine.h"
#include "ui/shell/shell_state.h"

namespace voltaro {

namespace {

const char* text(bool value)
{
    return value ? "true" : "false";
}

MainEngineService* service()
{
    return AppContext::current().find<MainEngineService>();
}

// A missing service or engine counts as not running, so callers need no null checks of their own.
bool engineRunning()
{
    auto* s = service();
    return s && s->engine && s->engine->controlEngineRunning.get();
}

bool bleConnected()
{
    auto* ble = AppContext::current().find<BLEManager>();
    if (!ble)
        return false;
    const auto peripheral = ble->blePeripheral.get();
    return peripheral && peripheral->state() == BlePeripheralState::connected;
}

} // namespace

SceneLifecycle::SceneLifecycle(Hooks hooks)
    : hooks_(std::move(hooks))
{
}

SceneLifecycle::~SceneLifecycle()
{
    // Work still waiting is dropped with the object, so a closed window neither switches a tab nor
    // starts a battery check afterwards.
    autoSwitch_.cancel();
    batteryCheck_.cancel();
}

void SceneLifecycle::didBecomeActive()
{
    // A dongle working on the link is in no update mode, and a discovery beside the link takes
    // the radio from it: the look is for a window that comes back without a dongle.
    if (!bleConnected()) {
        // The hook takes the place of the checker; the two are not both asked.
        if (hooks_.lookForInterruptedUpdate)
            hooks_.lookForInterruptedUpdate();
        else if (auto* checker = AppContext::current().find<FirmwareUpdateChecker>())
            checker->lookForInterruptedUpdate();
    }
    consoleLine(QStringLiteral("Window: became active"));
    // Set before the service is tested, so an activation that finds no engine still uses up the
    // first one. A later activation then does not schedule the tab switch.
    const bool activatedBefore = std::exchange(hasActivatedDesktopScene_, true);
    auto* s = service();
    if (!s || !s->engine)
        return;
    const bool running = engineRunning();
    consoleLine(QStringLiteral("Window: became active (ControlEngine running: %1, BLE connected: %2)")
                    .arg(QLatin1String(text(running)), QLatin1String(text(bleConnected()))));
    // Only the first activation with a running engine goes on to the tab switch; regaining focus
    // later leaves the user's tab alone.
    if (activatedBefore || !running)
        return;
    VoltaroLogger::log(LogLevel::important, LogCategory::app,
        QStringLiteral("Window: Will auto-switch to Control tab after the window came back - ControlEngine is "
                       "active"));
    // The tray request is tested when the work runs, not when it is queued, so a place chosen
    // during the delay still wins.
    autoSwitch_ = MainQueue::after(0.3, [] {
        // Once the tray menu has opened a place, the window stays where the user asked.
        if (ShellState::shared().menuDestinationWasRequested())
            return;
        VoltaroLogger::log(
            LogLevel::important, LogCategory::app, QStringLiteral("Window: Auto-switching to Control tab now"));
        NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, 1}});
    });
}

void SceneLifecycle::willResignActive()
{
    consoleLine(QStringLiteral("Window: will resign active"));
}

void SceneLifecycle::willEnterForeground()
{
    consoleLine(QStringLiteral("Window: will enter foreground"));
    VoltaroLogger::log(LogLevel::important, LogCategory::app,
        QStringLiteral("Window: entering foreground - keeping pending background tasks"));
    VoltaroLogger::log(LogLevel::essential, LogCategory::scanner,
        QStringLiteral("🚨 Window: Re-registering MainEngineService observers on foreground return"));
    // Called on each return to the foreground, whether or not the service was started before, so
    // start() has to cope with repeated calls.
    if (auto* s = service())
        s->start();
    // The lookup comes first so that shared() is reached only when the context already holds a
    // scheduler.
    if (AppContext::current().find<ChargingSchedulerEngine>())
        ChargingSchedulerEngine::shared()->detectStallAndRecover();
    // Queued instead of called here, and the service is looked up again inside, so no pointer to
    // it is kept across the wait.
    batteryCheck_ = MainQueue::after(0, [] {
        if (auto* s = service())
            s->forceCheckBatteryState();
    });
    VoltaroLogger::log(LogLevel::important, LogCategory::settings,
        QStringLiteral("Window: Validating settings integrity after foreground transition"));
    SettingsStore::shared().checkForCorruptedSettings();
    // Both must hold for the post to be skipped. An engine that runs without a connected dongle
    // still gets the notification, as does a connected dongle without a running engine.
    if (engineRunning() && bleConnected()) {
        VoltaroLogger::log(LogLevel::debug, LogCategory::app,
            QStringLiteral("Window: Skipping immediate didBecomeActive post (running: true, bleConnected: "
                           "true)"));
    } else {
        NotificationCenter::shared().post(Notifications::didBecomeActiveCustom);
        VoltaroLogger::log(
            LogLevel::debug, LogCategory::app, QStringLiteral("Window: Posted didBecomeActive notification"));
    }
    consoleLine(QStringLiteral("Window: entering foreground - window becoming visible"));
}

void SceneLifecycle::didEnterBackground()
{
    consoleLine(QStringLiteral("Window: entered background"));
    VoltaroLogger::log(LogLevel::essential, LogCategory::app, QStringLiteral("🔵 Window: entered background"));
    // An unset hook and one that returns false both end in the error line. The rest of the
    // transition goes on either way, so observers hear of the background even when no check was
    // submitted.
    if (hooks_.submitBackgroundTasks && hooks_.submitBackgroundTasks()) {
        VoltaroLogger::log(LogLevel::essential, LogCategory::app,
            QStringLiteral("🔵 Window: Background tasks submitted for 30s plugin detection"));
    } else {
        VoltaroLogger::error(
            QStringLiteral("Window: Could not get AppDelegate to submit background tasks"), LogCategory::app);
    }
    NotificationCenter::shared().post(Notifications::didEnterBackgroundCustom);
    VoltaroLogger::log(
        LogLevel::debug, LogCategory::app, QStringLiteral("Window: Posted didEnterBackground notification"));
    // The returned value is not used; the call is made so that the shared monitor is reached on
    // each move to the background.
    BackgroundPowerMonitor::shared();
    VoltaroLogger::log(LogLevel::essential, LogCategory::app,
        QStringLiteral("🔋 Window: Ensured background power monitoring is active"));
    VoltaroLogger::log(LogLevel::essential, LogCategory::app,
        QStringLiteral("🔵 Window: Background transition complete - waiting for the background checks"));
}

} // namespace voltaro
