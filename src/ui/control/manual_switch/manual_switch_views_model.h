#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// What the manual switch section, popup and disable confirmation show for the shared flags, and
// the requests they post for the manual switch engine. They never change the flags themselves.
namespace ManualSwitchViews {

struct Look {
    QString icon; // "lightbulb.fill" when lit, else "lightbulb"
    QString iconColor;
    QString status; // section badge: "ON", "OFF", "Unknown"; "Disabled" with the mode off
    QString statusColor;
    QString headerSubtitle; // popup: "Enabled - Power ON" … or "Disabled"
    QString headerSubtitleColor;
    QString powerStatusLine; // popup: "USB Power is ON" …
    QString powerStatusColor;
    bool offActive = false;
    bool onActive = false;
    bool showsPowerControls = false;
    bool toggleEnabled = true; // false: a press waits for the switch-off under way
    bool waiting = false; // "Waiting for Voltaro"
    QString cardTint;
};

// `floorHolds`: the battery floor keeps the output on while `powerOn`, the switch, is at OFF.
Look look(bool modeEnabled, std::optional<bool> powerOn, bool disablePending, bool floorHolds = false);
// The battery floor keeps the output on where the user left the switch at OFF.
bool floorHoldsSwitchedOff();
// The switch as the user set it: the output the dongle reports, except at OFF under the floor.
std::optional<bool> switchPosition();
// From the shared state.
Look currentLook();
QString powerText(std::optional<bool> powerOn);

// The popup.
void notifyPopupOpened();
void handlePopupClosed();
// False when nothing was posted (a switch-off is pending).
bool toggleMode(bool enabled);
bool setPower(bool on);
// The section's OFF/ON buttons: post without any check.
void sectionSetPower(bool on);
// The disable confirmation's Disable: the request goes out 0.1 s later, once.
void confirmDisable();

} // namespace ManualSwitchViews

} // namespace voltaro
