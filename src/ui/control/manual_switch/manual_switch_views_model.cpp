/*
 * Turns the manual switch flags into ready-to-show texts and colours, and turns user actions into
 * notifications. look() depends on its arguments and the battery floor's status text;
 * currentLook() feeds it the shared flags, with the switch position corrected for the battery
 * floor. Requests leave through NotificationCenter and the mode and power flags are only read
 * here. The one flag written is the popup's open state.
 */
#include "ui/control/manual_switch/manual_switch_views_model.h"

#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/decision/battery_floor.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"

namespace voltaro::ManualSwitchViews {

QString powerText(std::optional<bool> powerOn)
{
    if (!powerOn)
        return QStringLiteral("Power Unknown");
    return *powerOn ? QStringLiteral("Power ON") : QStringLiteral("Power OFF");
}

// Example: mode on, switch at OFF, floor holding. The badge reads "OFF" in red and offActive is
// true, while the power line reads "USB Power is ON: " plus the floor's text in orange.
Look look(bool modeEnabled, std::optional<bool> powerOn, bool disablePending, bool floorHolds)
{
    Look l;
    // An empty optional equals neither true nor false, so an unknown output never lights the bulb,
    // and below it leaves both offActive and onActive false.
    const bool lit = modeEnabled && powerOn == true;
    l.icon = lit ? QStringLiteral("lightbulb.fill") : QStringLiteral("lightbulb");
    l.iconColor = lit ? QStringLiteral("yellow") : QStringLiteral("gray");
    // With the mode off, the badge and subtitle read "Disabled" whatever the output does; only the
    // power line, chosen separately below, still tells its state.
    if (modeEnabled) {
        l.status = !powerOn ? QStringLiteral("Unknown") : (*powerOn ? QStringLiteral("ON") : QStringLiteral("OFF"));
        l.statusColor
            = !powerOn ? QStringLiteral("gray") : (*powerOn ? QStringLiteral("green") : QStringLiteral("red"));
        l.headerSubtitle = QStringLiteral("Enabled - ") + powerText(powerOn);
        l.headerSubtitleColor
            = !powerOn ? QStringLiteral("secondary") : (*powerOn ? QStringLiteral("green") : QStringLiteral("orange"));
    } else {
        l.status = QStringLiteral("Disabled");
        l.statusColor = QStringLiteral("secondary");
        l.headerSubtitle = QStringLiteral("Disabled");
        l.headerSubtitleColor = QStringLiteral("secondary");
    }
    // The order of the cases matters: unknown must be ruled out before the value is read, and the
    // floor counts only once the switch is known to be at OFF.
    if (!powerOn) {
        l.powerStatusLine = QStringLiteral("USB power state unconfirmed");
        l.powerStatusColor = QStringLiteral("secondary");
    } else if (*powerOn) {
        l.powerStatusLine = QStringLiteral("USB Power is ON");
        l.powerStatusColor = QStringLiteral("green");
    } else if (floorHolds) {
        l.powerStatusLine = QStringLiteral("USB Power is ON: ") + BatteryFloor::statusLineText();
        l.powerStatusColor = QStringLiteral("orange");
    } else {
        l.powerStatusLine = QStringLiteral("USB Power is OFF");
        l.powerStatusColor = QStringLiteral("red");
    }
    l.offActive = powerOn == false;
    l.onActive = powerOn == true;
    l.showsPowerControls = modeEnabled;
    // Both follow the same flag, so the toggle is locked exactly while the waiting text shows.
    l.toggleEnabled = !disablePending;
    l.waiting = disablePending;
    l.cardTint = modeEnabled ? QStringLiteral("yellow") : QStringLiteral("gray");
    return l;
}

bool floorHoldsSwitchedOff()
{
    const auto& floor = BatteryFloor::shared();
    // All three must hold: with the mode off, or if the floor would not hand the output back off,
    // the reported output is shown as it is.
    return GlobalVoltaroState::shared().manualSwitchModeEnabled.get() && floor.holdsPowerOn()
        && floor.manualSwitchGoesBackOff();
}

// Example: the dongle reports ON while the floor holds a switch left at OFF; the result is false,
// and OFF stays lit.
std::optional<bool> switchPosition()
{
    // The floor switches the output on through the switch, and hands it back off at its release
    // level: the switch stays where the user left it meanwhile.
    if (floorHoldsSwitchedOff())
        return false;
    return GlobalVoltaroState::shared().manualSwitchPowerOn.get();
}

Look currentLook()
{
    const auto& s = GlobalVoltaroState::shared();
    return look(
        s.manualSwitchModeEnabled.get(), switchPosition(), s.manualSwitchDisablePending.get(), floorHoldsSwitchedOff());
}

namespace {

void popupState(bool open)
{
    auto& s = GlobalVoltaroState::shared();
    // Set before the post, so an observer that runs as posted already reads the new value.
    s.manualSwitchPopupOn.set(open);
    NotificationCenter::shared().post(
        Notifications::manualSwitchPopupStateChanged, UserInfo {{QStringLiteral("isOpen"), open}});
    VoltaroLogger::important(QStringLiteral("Manual switch popup %1 (mode enabled: %2, %3)")
                                 .arg(open ? QStringLiteral("opened") : QStringLiteral("closed"),
                                     s.manualSwitchModeEnabled.get() ? QStringLiteral("true") : QStringLiteral("false"),
                                     powerText(s.manualSwitchPowerOn.get())),
        LogCategory::ui);
}

void postPower(bool on)
{
    NotificationCenter::shared().post(
        Notifications::manualSwitchPowerStateChanged, UserInfo {{QStringLiteral("powerOn"), on}});
}

} // namespace

void notifyPopupOpened()
{
    popupState(true);
}

void handlePopupClosed()
{
    popupState(false);
}

// The mode flag is not touched; a true result means that the request was posted, not that the mode
// has changed. The modeChange entry sets this request apart from the one confirmDisable() posts
// under the same name.
bool toggleMode(bool enabled)
{
    if (GlobalVoltaroState::shared().manualSwitchDisablePending.get())
        return false;
    NotificationCenter::shared().post(Notifications::manualSwitchActiveStateChanged,
        UserInfo {{QStringLiteral("isActive"), enabled}, {QStringLiteral("modeChange"), true}});
    VoltaroLogger::important(QStringLiteral("Manual switch mode requested: %1")
                                 .arg(enabled ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED")),
        LogCategory::ui);
    return true;
}

bool setPower(bool on)
{
    const auto& s = GlobalVoltaroState::shared();
    // A request is refused both with the mode off and during a switch-off, so the caller must not
    // take the press as done when this returns false.
    if (!s.manualSwitchModeEnabled.get() || s.manualSwitchDisablePending.get())
        return false;
    postPower(on);
    VoltaroLogger::important(
        QStringLiteral("Manual switch power requested: %1").arg(on ? QStringLiteral("ON") : QStringLiteral("OFF")),
        LogCategory::ui);
    return true;
}

// Gives the caller no result and logs nothing. The section hides its buttons while the mode is
// off.
void sectionSetPower(bool on)
{
    postPower(on);
}

// The delayed call captures nothing, so the view that asked may be gone by the time it runs. The
// returned handle is dropped, so the request cannot be withdrawn from here.
void confirmDisable()
{
    (void)MainQueue::after(0.1, []() {
        NotificationCenter::shared().post(
            Notifications::manualSwitchActiveStateChanged, UserInfo {{QStringLiteral("isActive"), false}});
    });
}

} // namespace voltaro::ManualSwitchViews
