/*
 * Gives each power action its name as text; a value outside the enumeration yields a null string.
 */
#include "engine/commands/power_action.h"

namespace voltaro {

QString powerActionName(PowerAction action)
{
    switch (action) {
    case PowerAction::powerOn:
        return QStringLiteral("powerOn");
    case PowerAction::powerOff:
        return QStringLiteral("powerOff");
    case PowerAction::lowPower:
        return QStringLiteral("lowPower");
    }
    return {};
}

} // namespace voltaro
