#pragma once

#include "platform/runtime/result.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace voltaro {

// A dongle application image: a 16-byte little-endian header (crc0, crc1, ver, len in words, a
// 4-character user id, 4 reserved bytes) and the code, sent in 16-byte blocks.
inline constexpr int kOadBlockSize = 16;
inline constexpr qsizetype kOadMaxImageSize = 151552; // the dongle's application area
inline constexpr qsizetype kOadPageSize = 2048;

// Proves the image is a complete application image for a known product whose length fields agree
// with the file and whose CRC matches; every failure is OadError invalidImage.
Result<QByteArray> checkFirmwareImage(const QByteArray& image);
// Header bytes 8-11 as UTF-8 (invalid sequences become U+FFFD). Needs at least 12 bytes.
QString imageUid(const QByteArray& image);
// CRC-16 (poly 0x8005, init 0, no reflection, no final XOR) of the bytes from `from` to the end.
std::uint16_t oadCrc16(const QByteArray& image, qsizetype from);
// The 18-byte packet of block `index`: the index little-endian, then its 16 image bytes.
QByteArray oadBlockPacket(int index, const QByteArray& image);
// The little-endian 16-bit value at `offset`.
std::uint16_t imageWord(const QByteArray& image, qsizetype offset);

} // namespace voltaro
