/*
 * Builds one-line texts for peripherals and characteristics from their current fields, with a
 * helper that spells out the link state.
 */
#include "platform/bluetooth/ble_peripheral.h"

namespace voltaro {

QString BleCharacteristic::description() const
{
    return QStringLiteral("<BleCharacteristic: UUID = %1, notifying = %2>")
        .arg(uuid_.uuidString(), isNotifying_ ? QStringLiteral("YES") : QStringLiteral("NO"));
}

QString BlePeripheral::description() const
{
    // Read once, so the test and the printed text use the same value; an absent name prints as
    // (null).
    const auto n = name();
    return QStringLiteral("<BlePeripheral: %1, name = %2, state = %3>")
        .arg(uuidText(identifier()), n ? *n : QStringLiteral("(null)"), blePeripheralStateName(state()));
}

QString blePeripheralStateName(BlePeripheralState state)
{
    switch (state) {
    case BlePeripheralState::disconnected:
        return QStringLiteral("disconnected");
    case BlePeripheralState::connecting:
        return QStringLiteral("connecting");
    case BlePeripheralState::connected:
        return QStringLiteral("connected");
    case BlePeripheralState::disconnecting:
        return QStringLiteral("disconnecting");
    }
    // Reached only by a number cast to the enum that none of the cases names.
    return QStringLiteral("unknown");
}

} // namespace voltaro
