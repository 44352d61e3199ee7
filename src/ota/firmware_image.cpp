#include "ota/firmware_image.h"

#include "ota/oad_error.h"
#include "ota/ota_identifiers.h"
#include "platform/format/text_format.h"

#include <array>

namespace voltaro {

namespace {

Error invalid(const QString& detail)
{
    return OadError(OadError::Case::invalidImage, detail).toError();
}

const std::array<std::uint16_t, 256>& crcTable()
{
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t {};
        for (unsigned byte = 0; byte < 256; ++byte) {
            auto reg = static_cast<std::uint16_t>(byte << 8);
            for (int bit = 0; bit < 8; ++bit)
                reg = static_cast<std::uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x8005 : reg << 1);
            t[byte] = reg;
        }
        return t;
    }();
    return table;
}

} // namespace

std::uint16_t imageWord(const QByteArray& image, qsizetype offset)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(image.at(offset)) | (static_cast<unsigned char>(image.at(offset + 1)) << 8));
}

QString imageUid(const QByteArray& image)
{
    return QString::fromUtf8(image.mid(8, 4));
}

std::uint16_t oadCrc16(const QByteArray& image, qsizetype from)
{
    const auto& table = crcTable();
    std::uint16_t reg = 0;
    for (qsizetype i = from; i < image.size(); ++i) {
        const auto byte = static_cast<unsigned char>(image.at(i));
        reg = static_cast<std::uint16_t>((reg << 8) ^ table[((reg >> 8) ^ byte) & 0xFF]);
    }
    return reg;
}

Result<QByteArray> checkFirmwareImage(const QByteArray& source)
{
    if (source.size() < 16)
        return invalid(QStringLiteral("image shorter than its 16-byte header (%1 bytes)").arg(source.size()));
    const QByteArray image(source.constData(), source.size()); // a copy of its own, from offset 0
    const QString uid = imageUid(image);
    if (!uid.startsWith(QLatin1String("VTR")) || uid.toUtf8().size() != 4)
        return invalid(QStringLiteral("uid '%1' is not a Voltaro application image").arg(uid));
    const QChar letter = uid.at(3);
    if (!productModelNames().contains(letter))
        return invalid(QStringLiteral("unknown product letter '%1'").arg(letter));
    const std::uint16_t ver = imageWord(image, 4);
    if ((ver & 1) == 0)
        return invalid(formatC("ver 0x%04X is not an application (Image B) version", unsigned(ver)));
    const std::uint16_t len = imageWord(image, 6);
    const qsizetype size = image.size();
    if (qsizetype(len) * 4 != size)
        return invalid(QStringLiteral("header len %1 words != file size %2").arg(len).arg(size));
    if (size % kOadPageSize != 0)
        return invalid(QStringLiteral("size %1 is not a whole number of 2 KB pages").arg(size));
    if (size > kOadMaxImageSize)
        return invalid(QStringLiteral("size %1 exceeds the application area (%2)").arg(size).arg(kOadMaxImageSize));
    if (imageWord(image, 2) != 0xFFFF)
        return invalid(QStringLiteral("crc1 must be 0xFFFF in an OTA image"));
    const std::uint16_t crc0 = imageWord(image, 0);
    if (crc0 == 0x0000 || crc0 == 0xFFFF)
        return invalid(formatC("crc0 0x%04X is reserved", unsigned(crc0)));
    const std::uint16_t computed = oadCrc16(image, 4);
    if (computed != crc0)
        return invalid(formatC("CRC mismatch: header 0x%04X, data 0x%04X", unsigned(crc0), unsigned(computed)));
    return image;
}

QByteArray oadBlockPacket(int index, const QByteArray& image)
{
    QByteArray packet;
    packet.reserve(2 + kOadBlockSize);
    packet.append(static_cast<char>(index & 0xFF));
    packet.append(static_cast<char>((index >> 8) & 0xFF));
    packet.append(image.mid(qsizetype(index) * kOadBlockSize, kOadBlockSize));
    return packet;
}

} // namespace voltaro
