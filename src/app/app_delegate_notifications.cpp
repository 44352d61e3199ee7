// Notifications delivered while the application runs, and the user's answers to them, routed by
// the request identifier and the action identifier only.
#include "app/app_delegate.h"

#include "battery/background_power_monitor.h"
#include "battery/sound_notification_manager.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"
#include "platform/system/local_notifications.h"
#include "scheduler/charging_scheduler_engine.h"
#include "updates/app_updater.h"

namespace voltaro {

namespace {

// Update notifications are recognised by this prefix, so whatever follows it can vary. The
// scheduler backup and scanner failure names are searched for anywhere in the identifier, and the
// remaining three must match exactly.
const QString kUpdatePrefix = QStringLiteral("voltaro.mac.app-update.");
const QString kFirmwareUpdate = QStringLiteral("voltaro.firmware.update");
const QString kPowerStateCheck = QStringLiteral("com.voltaro.powerStateCheck");
const QString kStartCharging = QStringLiteral("voltaro.scheduler.startCharging");
const QString kSchedulerBackup = QStringLiteral("voltaro.scheduler.backup");
const QString kScannerFailure = QStringLiteral("scanner.failure");

// The argument only tells the log whether the check came from a delivery or a click; the work is
// the same.
void runPowerCheck(const QString& how)
{
    VoltaroLogger::important(QStringLiteral("🔋 Background power check notification (%1)").arg(how), LogCategory::app);
    BackgroundPowerMonitor::shared().handlePowerCheckNotification();
}

// Without a scheduler the event is logged and nothing else happens.
void runChargingStart(const QString& text)
{
    VoltaroLogger::important(text, LogCategory::scheduler);
    if (const auto scheduler = ChargingSchedulerEngine::shared())
        scheduler->handleChargingStartNotification();
}

} // namespace

// Update notices appear silently, as banner and list entry. The two identifiers that only trigger
// work return 0 and show nothing while the application is in front. Anything else, including an
// unknown identifier, gets alert, sound and badge.
int AppDelegate::foregroundPresentationOptions(const QString& identifier)
{
    if (identifier.startsWith(kUpdatePrefix))
        return PresentationOption::banner | PresentationOption::list;
    if (identifier == kPowerStateCheck || identifier == kStartCharging)
        return 0;
    return PresentationOption::alert | PresentationOption::sound | PresentationOption::badge;
}

// The two trigger notifications do their work here on delivery, with no click needed, and are then
// hidden by the options returned. If they are clicked instead, didReceive runs the same helpers.
int AppDelegate::willPresent(const NotificationRequest& request)
{
    const QString& id = request.identifier;
    VoltaroLogger::debug(QStringLiteral("Notification received in foreground: ") + id, LogCategory::notification);
    if (id == kPowerStateCheck)
        runPowerCheck(QStringLiteral("foreground"));
    else if (id == kStartCharging)
        runChargingStart(
            QStringLiteral("⏰ ALARM-PRECISION: Scheduled charging notification delivered while app active"));
    return foregroundPresentationOptions(id);
}

// The tests run from general to specific: window, update notices, named action buttons, then a
// plain click sorted by identifier. An action that is neither a known button nor a click only
// resets the badge.
void AppDelegate::didReceive(const NotificationResponse& response)
{
    const QString& action = response.actionIdentifier;
    const QString& id = response.requestIdentifier;
    const bool tapped = action == NotificationResponse::defaultActionIdentifier;
    VoltaroLogger::debug(QStringLiteral("Notification action: ") + action, LogCategory::notification);

    // A click brings the application forward, as it does wherever notifications open their app.
    if ((tapped || action == SoundNotificationManager::checkBatteryAction) && hooks_.showWindow)
        hooks_.showWindow();

    // This comes before the action buttons, so an update notice never reaches the alarm or battery
    // branches. An answer other than a click is dropped here.
    if (id.startsWith(kUpdatePrefix)) {
        if (tapped) {
            // The hook and the identifier are copied because the posted step runs after this call,
            // when the response may be gone. A hook that is set takes the place of the updater's
            // own handling.
            MainQueue::post([hook = hooks_.updateNotificationClicked, id] {
                if (hook)
                    hook(id);
                else
                    AppUpdater::shared().handleNotificationResponse(id);
            });
        }
        return; // the badge stays as it is
    }

    if (action == SoundNotificationManager::stopAlarmAction) {
        VoltaroLogger::important(QStringLiteral("User chose to disable alarm"), LogCategory::notification);
        SoundNotificationManager::shared().disableAlarm();
    } else if (action == SoundNotificationManager::checkBatteryAction) {
        VoltaroLogger::important(QStringLiteral("User chose to check battery"), LogCategory::notification);
        switchTab(1);
    } else if (tapped) {
        VoltaroLogger::debug(QStringLiteral("User clicked notification"), LogCategory::notification);
        // The exact names are tested before the two substring searches, and an identifier matching
        // none of them ends on tab 1. An identifier such as voltaro.scheduler.backup.2 would be
        // caught by the substring search.
        if (id == kFirmwareUpdate) {
            VoltaroLogger::important(QStringLiteral("Firmware update notification clicked - opening the update popup"),
                LogCategory::notification);
            if (hooks_.showFirmwareUpdate)
                hooks_.showFirmwareUpdate(true);
        } else if (id == kPowerStateCheck) {
            runPowerCheck(QStringLiteral("clicked"));
        } else if (id == kStartCharging) {
            runChargingStart(QStringLiteral("⏰ ALARM-PRECISION: Scheduled charging notification received"));
            switchTab(1);
        } else if (id.contains(kSchedulerBackup)) {
            VoltaroLogger::important(
                QStringLiteral("Scheduler backup notification received - triggering scheduler check"),
                LogCategory::scheduler);
            // The service, its engine and the running flag are tested in turn. If one is missing
            // the charge action is skipped, but the tab still changes, so the click has a visible
            // effect.
            const auto* service = AppContext::current().find<MainEngineService>();
            if (service && service->engine && service->engine->controlEngineRunning.get())
                service->engine->takeChargeAction(ChargeActionOrigin::notificationSchedulerBackup);
            switchTab(1);
        } else if (id.contains(kScannerFailure)) {
            VoltaroLogger::important(
                QStringLiteral("Scanner failure notification clicked - switching to scan tab"), LogCategory::scanner);
            switchTab(0);
        } else {
            switchTab(1);
        }
    }
    LocalNotifications::shared().setBadgeCount(0); // the desktop shows no badge: nothing to clear
}

} // namespace voltaro
