/*
 * Decides when an almost empty battery overrides a decision to cut the power, using two levels so
 * that the output does not flicker around one. `update` takes each reading and sets the state; the
 * two `take` methods then hand out the notice and the manual switch's return, once each.
 */
#include "engine/decision/battery_floor.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

BatteryFloor& BatteryFloor::shared()
{
    return AppContext::current().get<BatteryFloor>();
}

bool BatteryFloor::update(int level, bool decisionCuts)
{
    const bool wasBelow = belowFloor_;
    // With a floor of 5 and a release of 10, readings of 5, 7 and 10 give below, still below and
    // released, while a 7 that never followed a 5 holds nothing. A negative reading leaves the
    // state as it was.
    if (level >= 0) {
        if (level <= kFloorLevel)
            belowFloor_ = true;
        else if (level >= kReleaseLevel)
            belowFloor_ = false;
    }
    // A hand-back of the manual switch belongs to the reading that ends the stretch, and to no
    // later one.
    releasedNow_ = wasBelow && !belowFloor_;
    if (!belowFloor_ && !releasedNow_)
        manualSwitchBackOff_ = false;
    // A decision that charges on its own makes the next override worth a new notice.
    if (!decisionCuts)
        noticeDue_ = true;
    holdsPowerOn_ = belowFloor_ && decisionCuts;
    return holdsPowerOn_;
}

bool BatteryFloor::takeManualSwitchHandBack()
{
    // Valid only until the next `update`, which clears `releasedNow_` and with it an unused
    // hand-back.
    const bool backOff = releasedNow_ && manualSwitchBackOff_;
    if (releasedNow_)
        manualSwitchBackOff_ = false;
    return backOff;
}

bool BatteryFloor::takeNotice()
{
    if (!holdsPowerOn_ || !noticeDue_)
        return false;
    noticeDue_ = false;
    return true;
}

QString BatteryFloor::statusText()
{
    return QStringLiteral("Charging (battery floor %1%: kept on until %2%)").arg(kFloorLevel).arg(kReleaseLevel);
}

QString BatteryFloor::statusLineText()
{
    return QStringLiteral("battery floor %1%: power kept on until %2%").arg(kFloorLevel).arg(kReleaseLevel);
}

QString BatteryFloor::noticeTitle()
{
    return QStringLiteral("Battery almost empty: charging");
}

QString BatteryFloor::noticeBody(int level, int limit)
{
    return QStringLiteral("The battery is at %1%. Voltaro keeps the power on until it reaches %2%, whatever the "
                          "charge limit (%3%) or mode, so the laptop does not run flat on its charger.")
        .arg(level)
        .arg(kReleaseLevel)
        .arg(limit);
}

QString BatteryFloor::manualSwitchRefusal()
{
    return QStringLiteral("The battery is almost empty: Voltaro keeps the power on until it reaches %1%.")
        .arg(kReleaseLevel);
}

} // namespace voltaro
