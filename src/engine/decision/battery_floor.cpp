#include "engine/decision/battery_floor.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

BatteryFloor& BatteryFloor::shared()
{
    return AppContext::current().get<BatteryFloor>();
}

bool BatteryFloor::update(int level, bool decisionCuts)
{
    if (level >= 0) {
        if (level <= kFloorLevel)
            belowFloor_ = true;
        else if (level >= kReleaseLevel)
            belowFloor_ = false;
    }
    if (!decisionCuts)
        noticeDue_ = true;
    holdsPowerOn_ = belowFloor_ && decisionCuts;
    return holdsPowerOn_;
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
