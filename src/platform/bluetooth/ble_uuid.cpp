/*
 * Converts between short Bluetooth UUIDs and the full 128-bit form by placing the short value in
 * the first 32 bits of the base UUID. The full form is what is stored, so two spellings of one
 * UUID compare equal.
 */
#include "platform/bluetooth/ble_uuid.h"

namespace voltaro {

namespace {

const QUuid& baseUuid()
{
    static const QUuid base(QStringLiteral("00000000-0000-1000-8000-00805f9b34fb"));
    return base;
}

bool isHex(const QString& text)
{
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return !text.isEmpty();
}

} // namespace

BleUuid BleUuid::fromShort(quint32 value)
{
    QUuid uuid = baseUuid();
    uuid.data1 = value;
    return BleUuid(uuid);
}

BleUuid BleUuid::fromString(const QString& text)
{
    const QString trimmed = text.trimmed();
    // "FFD6" and "0000ffd6" both give data1 = 0xFFD6. Other text goes to QUuid, which is null when
    // it cannot be parsed.
    if ((trimmed.size() == 4 || trimmed.size() == 8) && isHex(trimmed))
        return fromShort(trimmed.toUInt(nullptr, 16));
    const QUuid uuid(trimmed);
    return BleUuid(uuid);
}

std::optional<quint32> BleUuid::shortValue() const
{
    if (uuid_.isNull())
        return std::nullopt;
    // With data1 cleared, a UUID made from the base equals it exactly; a difference in the other
    // 96 bits means there is no short value.
    QUuid probe = uuid_;
    probe.data1 = 0;
    if (probe != baseUuid())
        return std::nullopt;
    return uuid_.data1;
}

QString BleUuid::uuidString() const
{
    if (auto value = shortValue()) {
        if (*value <= 0xFFFF)
            return QStringLiteral("%1").arg(*value, 4, 16, QLatin1Char('0')).toUpper();
        return QStringLiteral("%1").arg(*value, 8, 16, QLatin1Char('0')).toUpper();
    }
    return uuidText(uuid_);
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace voltaro
