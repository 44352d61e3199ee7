/*
 * Packs a 48-bit Bluetooth address into a UUID and gets it back without a lookup table. Fixed
 * constants fill the first ten bytes and the address the last six, high byte first, so changing a
 * constant makes stored identifiers unreadable. A UUID with another prefix yields nullopt.
 */
#include "platform/bluetooth/ble_address.h"

#include <QStringList>

namespace voltaro {

namespace {

// "VOLT" "BL" "E" in ASCII hex, version-4 and variant bits kept valid.
constexpr quint32 kData1 = 0x564F4C54;
constexpr quint16 kData2 = 0x424C;
constexpr quint16 kData3 = 0x4500;
constexpr uchar kData4Head0 = 0x80;
constexpr uchar kData4Head1 = 0x00;

} // namespace

QUuid BleAddressMapping::identifierForAddress(quint64 address)
{
    // Bits above the 48 of an address are dropped, so they can't alter the identifier.
    address &= 0xFFFFFFFFFFFFULL;
    uchar tail[6];
    for (int i = 0; i < 6; ++i)
        tail[i] = static_cast<uchar>((address >> (8 * (5 - i))) & 0xFF);
    return QUuid(
        kData1, kData2, kData3, kData4Head0, kData4Head1, tail[0], tail[1], tail[2], tail[3], tail[4], tail[5]);
}

std::optional<QUuid> BleAddressMapping::identifierForAddress(const QString& address)
{
    const QStringList parts = address.trimmed().split(u':');
    if (parts.size() != 6)
        return std::nullopt;
    quint64 value = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint byte = part.toUInt(&ok, 16);
        // The length test rejects "1" and "001", which toUInt() would accept.
        if (!ok || part.size() != 2 || byte > 0xFF)
            return std::nullopt;
        value = (value << 8) | byte;
    }
    return identifierForAddress(value);
}

std::optional<quint64> BleAddressMapping::addressForIdentifier(const QUuid& identifier)
{
    if (identifier.data1 != kData1 || identifier.data2 != kData2 || identifier.data3 != kData3
        || identifier.data4[0] != kData4Head0 || identifier.data4[1] != kData4Head1)
        return std::nullopt;
    quint64 value = 0;
    // Starts at 2 because data4[0] and data4[1] belong to the prefix.
    for (int i = 2; i < 8; ++i)
        value = (value << 8) | identifier.data4[i];
    return value;
}

QString BleAddressMapping::addressText(quint64 address)
{
    QStringList parts;
    for (int i = 5; i >= 0; --i)
        parts << QStringLiteral("%1").arg((address >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u':');
}

} // namespace voltaro
