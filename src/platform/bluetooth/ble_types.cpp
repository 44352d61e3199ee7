/*
 * Turns an adapter state into the text of its enumerator's name.
 */
#include "platform/bluetooth/ble_types.h"

namespace voltaro {

QString bleManagerStateName(BleManagerState state)
{
    switch (state) {
    case BleManagerState::unknown:
        return QStringLiteral("unknown");
    case BleManagerState::resetting:
        return QStringLiteral("resetting");
    case BleManagerState::unsupported:
        return QStringLiteral("unsupported");
    case BleManagerState::unauthorized:
        return QStringLiteral("unauthorized");
    case BleManagerState::poweredOff:
        return QStringLiteral("poweredOff");
    case BleManagerState::poweredOn:
        return QStringLiteral("poweredOn");
    }
    // A raw value outside the enumerators, such as 7, matches no case and ends here with the same
    // text as the real unknown state.
    return QStringLiteral("unknown");
}

} // namespace voltaro
