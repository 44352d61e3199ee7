#include "engine/decision/battery_floor.h"

#include "engine/core/control_engine.h"

#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/services/engine_commands_services.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"
#include "platform/system/local_notifications.h"

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;
const QString kNotificationIdentifier = QStringLiteral("com.voltaro.app.batteryFloor");

} // namespace

bool applyBatteryFloor(ControlEngine&, int level, bool decisionCuts, int limit, const QString& originText)
{
    BatteryFloor& floor = BatteryFloor::shared();
    const bool held = floor.holdsPowerOn();
    const bool holds = floor.update(level, decisionCuts);
    if (holds != held)
        VoltaroLogger::important(holds
                ? QStringLiteral("Battery floor: %1% - the output stays on until %2% whatever "
                                 "the limit (%3%) or mode. Origin: %4")
                      .arg(level)
                      .arg(BatteryFloor::kReleaseLevel)
                      .arg(limit)
                      .arg(originText)
                : QStringLiteral("Battery floor: released at %1%. Origin: %2").arg(level).arg(originText),
            kControl);
    if (floor.takeNotice()) {
        VoltaroLogger::warning(QStringLiteral("Battery at %1%: the power stays on until %2% whatever the limit (%3%) "
                                              "or mode, so the laptop does not run flat on its charger")
                                   .arg(level)
                                   .arg(BatteryFloor::kReleaseLevel)
                                   .arg(limit),
            kControl);
        CommandLayerServices::shared().showLocalNotification(kNotificationIdentifier, BatteryFloor::noticeTitle(),
            BatteryFloor::noticeBody(level, limit), [](std::optional<QString> error) {
                if (!error)
                    return;
                const QString line = QStringLiteral("Battery floor notification not shown: ") + *error;
                // The notifications that failed are the installed ones; none is made here.
                auto* notifications = AppContext::current().find<LocalNotifications>();
                if (!notifications || !notifications->serviceMissing()) {
                    VoltaroLogger::error(line, kControl);
                    return;
                }
                // No notification service on the session: said once a run, as the start says it
                // (the warning above already told what the notification would have); the detail
                // is for the log files.
                if (notifications->takeServiceMissingNotice())
                    VoltaroLogger::warning(LocalNotifications::kServiceMissingNotice, LogCategory::notification);
                VoltaroLogger::important(line, kControl);
            });
    }
    return holds;
}

bool holdManualSwitchOutputForBatteryFloor(ControlEngine& engine, int level, const QString& originText)
{
    const auto& flags = GlobalVoltaroState::shared();
    const int limit = engine.hasValidSelectedDevice()
        ? static_cast<int>(
            SettingsStore::shared().settings()[static_cast<std::size_t>(engine.currentSelectedDevice)].chargeLimit)
        : 0;
    // The switch holds the output where the user put it; below the floor that is on, and past it
    // the switch goes back to where the user left it.
    BatteryFloor& floor = BatteryFloor::shared();
    if (!applyBatteryFloor(engine, level, true, limit, originText)) {
        if (!floor.takeManualSwitchHandBack() || flags.manualSwitchDisablePending.get())
            return false;
        VoltaroLogger::important(
            QStringLiteral("Battery floor: the manual switch goes back off at %1%, as the user left it").arg(level),
            kControl);
        NotificationCenter::shared().post(
            Notifications::manualSwitchPowerStateChanged, UserInfo {{QStringLiteral("powerOn"), false}});
        return true;
    }
    if (flags.manualSwitchPowerOn.get() == true || flags.manualSwitchDisablePending.get())
        return false;
    NotificationCenter::shared().post(
        Notifications::manualSwitchPowerStateChanged, UserInfo {{QStringLiteral("powerOn"), true}});
    // Switched on against the user's "off": handed back off at the release level. Noted after the
    // post, whose handler takes an "on" for the user's.
    floor.noteManualSwitchWish(false);
    return true;
}

} // namespace voltaro
