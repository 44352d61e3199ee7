#pragma once

#include <QByteArray>
#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace voltaro {

// Identifiers of the dongle's characteristics and services, and the byte and address helpers the
// transports and the update checker share. Service and characteristic identifiers are compared as
// upper-case 128-bit texts on the Bluetooth base UUID.

// "0000%04X-0000-1000-8000-00805F9B34FB".
QString bluetoothUuidString(int shortId);
// Upper-cases; a 4- or 8-character text is expanded on the base UUID, any other is left as it is.
QString fullUuidString(const QString& uuid);

const QString& commandCharacteristicUuid(); // 0xFFE1
const QString& systemIdCharacteristicUuid(); // 0x2A23
inline const QString kOadServiceUuid = QStringLiteral("F000FFC0-0451-4000-B000-000000000000");
inline const QString kOadImageIdentifyUuid = QStringLiteral("F000FFC1-0451-4000-B000-000000000000");
inline const QString kOadImageBlockUuid = QStringLiteral("F000FFC2-0451-4000-B000-000000000000");

// Product letter -> model display name ("A", "C", "P").
const QMap<QChar, QString>& productModelNames();

// The address inside an 8-byte System ID value (bytes 7, 6, 5, 2, 1, 0), "AA:BB:..."; none for
// another length or an all-zero or all-FF address.
std::optional<QString> bluetoothAddress(const QByteArray& systemId);
// Six upper-case hex pairs joined by ':' and not all zero.
bool isUsableBluetoothAddress(const std::optional<QString>& address);
// Two hex digits per byte, either case; none for an odd length or a bad pair.
std::optional<QByteArray> dataFromHex(const QString& hex);
// One lower-case two-digit text per byte; joined without separator they read "0aff".
QStringList hexByteStrings(const QByteArray& bytes);
QString hexString(const QByteArray& bytes);

} // namespace voltaro
