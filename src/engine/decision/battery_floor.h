#pragma once

#include "common/battery_floor_levels.h"

#include <QString>

namespace voltaro {

class ControlEngine;

// The level below which nothing keeps a plugged-in laptop's power cut: no limit (a limit of 0 is how
// charging is stopped), stop, schedule, fleet stop, buffered discharge or manual switch. A laptop that
// runs flat on its charger loses its user's work. At the floor the output is switched on and kept on
// until the level is a few percent above it again; then the limit or mode has its way once more.
class BatteryFloor {
public:
    // The process's floor (of the current AppContext): it outlives engine replacement, so a new
    // engine does not cut a battery the floor is still charging, and the user is told only once.
    static BatteryFloor& shared();

    static constexpr int kFloorLevel = BatteryFloorLevels::floor; // percent: switched on at or below
    static constexpr int kReleaseLevel = BatteryFloorLevels::release; // percent: kept on until this is reached

    // Takes the level a decision reads (-1 when none could be read, which changes nothing) and
    // whether that decision, left to itself, would keep the output cut. True while the floor holds
    // the output on against it.
    bool update(int level, bool decisionCuts);
    bool holdsPowerOn() const { return holdsPowerOn_; }
    // The level reached the floor and has not reached the release level since.
    bool belowFloor() const { return belowFloor_; }
    // True once for each stretch in which the floor overrides the user's own settings: the user is
    // told then, and again only after a decision charged on its own.
    bool takeNotice();

    // The manual switch below the floor: the floor switches it on, and at the release level hands
    // it back as the user left it. `userWantsOn` is the user's last word while the floor holds it
    // (off when the floor had to switch it on, or the user's refused "off"; on when the user
    // switched it on).
    void noteManualSwitchWish(bool userWantsOn) { manualSwitchBackOff_ = !userWantsOn; }
    // The user left the manual switch off where the floor holds the output on.
    bool manualSwitchGoesBackOff() const { return manualSwitchBackOff_; }
    // True once, on the reading that released the floor, when the manual switch goes back off.
    bool takeManualSwitchHandBack();

    // The words the status line, the automation status and the notice use.
    static QString statusText(); // "Charging (battery floor 5%: kept on until 10%)"
    static QString statusLineText(); // "battery floor 5%: power kept on until 10%"
    static QString noticeTitle();
    static QString noticeBody(int level, int limit);
    // Why the manual switch does not switch the output off.
    static QString manualSwitchRefusal();

private:
    bool belowFloor_ = false;
    bool holdsPowerOn_ = false;
    bool noticeDue_ = true;
    bool releasedNow_ = false; // the last update ended a stretch below the floor
    bool manualSwitchBackOff_ = false;
};

// The floor on one charge decision of `engine`: true while it holds the output on against what the
// decision (`decisionCuts`) would do. Logs each change and gives the notice.
bool applyBatteryFloor(ControlEngine& engine, int level, bool decisionCuts, int limit, const QString& originText);
// The same while the manual switch holds the output, which below the floor is on: the output is
// switched on through the manual switch; true when that was asked for.
bool holdManualSwitchOutputForBatteryFloor(ControlEngine& engine, int level, const QString& originText);

} // namespace voltaro
