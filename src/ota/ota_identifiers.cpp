/*
 * Normalises characteristic and service identifiers and converts between bytes, hex text and
 * Bluetooth addresses. Short identifiers are joined to one base suffix, so two spellings of the
 * same identifier compare equal once both went through fullUuidString. dataFromHex reads back what
 * hexString writes, and input it cannot read gives an empty optional.
 */
#include "ota/ota_identifiers.h"

#include "platform/format/text_format.h"

#include <QRegularExpression>

namespace voltaro {

namespace {

const QString kBaseSuffix = QStringLiteral("-0000-1000-8000-00805F9B34FB");

} // namespace

QString bluetoothUuidString(int shortId)
{
    return formatC("0000%04X", static_cast<unsigned>(shortId)) + kBaseSuffix;
}

QString fullUuidString(const QString& uuid)
{
    // The length alone picks the form; the characters are not checked. "ffe1" and "0000ffe1" both
    // become "0000FFE1-0000-1000-8000-00805F9B34FB".
    const QString upper = uuid.toUpper();
    if (upper.size() == 8)
        return upper + kBaseSuffix;
    if (upper.size() == 4)
        return QStringLiteral("0000") + upper + kBaseSuffix;
    return upper;
}

const QString& commandCharacteristicUuid()
{
    static const QString uuid = bluetoothUuidString(0xFFE1);
    return uuid;
}

const QString& systemIdCharacteristicUuid()
{
    static const QString uuid = bluetoothUuidString(0x2A23);
    return uuid;
}

const QMap<QChar, QString>& productModelNames()
{
    static const QMap<QChar, QString> names {
        {QChar(u'A'), QStringLiteral("Voltaro A")},
        {QChar(u'C'), QStringLiteral("Voltaro C Lite")},
        {QChar(u'P'), QStringLiteral("Voltaro PD / Notebooks")},
    };
    return names;
}

std::optional<QString> bluetoothAddress(const QByteArray& systemId)
{
    if (systemId.size() != 8)
        return std::nullopt;
    QByteArray address;
    // Bytes 3 and 4 are left out and the order is reversed: 01 02 03 00 00 04 05 06 gives
    // "06:05:04:03:02:01".
    for (int i : {7, 6, 5, 2, 1, 0})
        address.append(systemId.at(i));
    if (address == QByteArray(6, '\0') || address == QByteArray(6, '\xFF'))
        return std::nullopt;
    return QString::fromLatin1(address.toHex(':').toUpper());
}

bool isUsableBluetoothAddress(const std::optional<QString>& address)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$"));
    if (!address || *address == QLatin1String("00:00:00:00:00:00"))
        return false;
    return pattern.match(*address).hasMatch();
}

std::optional<QByteArray> dataFromHex(const QString& hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        bool ok = false;
        const QString pair = hex.mid(i, 2);
        // toUInt would take a sign or blank; only two hex digits count.
        if (!pair.at(0).isLetterOrNumber() || !pair.at(1).isLetterOrNumber())
            return std::nullopt;
        // Letters beyond F pass the check above and are refused here.
        const uint value = pair.toUInt(&ok, 16);
        if (!ok || value > 255)
            return std::nullopt;
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

QStringList hexByteStrings(const QByteArray& bytes)
{
    QStringList list;
    list.reserve(bytes.size());
    // Where char is signed, 0xFF would widen to 0xFFFFFFFF and print as eight digits; the inner
    // cast keeps it at "ff".
    for (char byte : bytes)
        list.append(formatC("%02x", static_cast<unsigned>(static_cast<unsigned char>(byte))));
    return list;
}

QString hexString(const QByteArray& bytes)
{
    return hexByteStrings(bytes).join(QString());
}

} // namespace voltaro
