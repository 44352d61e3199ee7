#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace voltaro {

// BlueZ names a device by its 48-bit address; the application names peripherals by UUID. The
// mapping is fixed and reversible: a constant prefix followed by the 12 hex digits of the address,
// so a stored identifier can be turned back into an address to reconnect after a restart.
class BleAddressMapping {
public:
    static QUuid identifierForAddress(quint64 address);
    // "AA:BB:CC:DD:EE:FF" (either case); a malformed text gives nothing.
    static std::optional<QUuid> identifierForAddress(const QString& address);
    // Nothing for an identifier that was not made from an address.
    static std::optional<quint64> addressForIdentifier(const QUuid& identifier);
    static QString addressText(quint64 address); // "AA:BB:CC:DD:EE:FF"
};

} // namespace voltaro
