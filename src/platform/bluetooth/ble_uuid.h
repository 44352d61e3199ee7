#pragma once

#include <QString>
#include <QUuid>
#include <cstddef>
#include <functional>
#include <optional>

namespace voltaro {

// A GATT UUID. Short UUIDs are the Bluetooth base UUID with a 16- or 32-bit value; they compare
// equal to their full 128-bit form and print in their short form ("FFD6"), like every BLE stack
// the dongle was designed against.
class BleUuid {
public:
    BleUuid() = default;
    explicit BleUuid(const QUuid& uuid)
        : uuid_(uuid)
    {
    }
    // Accepts "FFD6", "0000ffd6", "0000ffd6-0000-1000-8000-00805f9b34fb" (any letter case) and
    // braced forms; anything else gives a null UUID.
    static BleUuid fromString(const QString& text);
    static BleUuid fromShort(quint32 value);

    bool isNull() const { return uuid_.isNull(); }
    QUuid toQUuid() const { return uuid_; }
    // The short value when this is a base UUID.
    std::optional<quint32> shortValue() const;
    // "FFD6" for a 16-bit base UUID, "0000FFD6"-style 8 digits for a 32-bit one, otherwise the full
    // upper-case form without braces.
    QString uuidString() const;

    bool operator==(const BleUuid& other) const { return uuid_ == other.uuid_; }
    bool operator!=(const BleUuid& other) const { return uuid_ != other.uuid_; }
    bool operator<(const BleUuid& other) const { return uuid_ < other.uuid_; }

private:
    QUuid uuid_;
};

// Identifier texts everywhere are upper case without braces.
QString uuidText(const QUuid& uuid);

} // namespace voltaro

template <> struct std::hash<voltaro::BleUuid> {
    std::size_t operator()(const voltaro::BleUuid& uuid) const noexcept { return qHash(uuid.toQUuid()); }
};
