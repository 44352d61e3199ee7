#pragma once

#include "ota/firmware_image.h"
#include "platform/runtime/task.h"
#include "support/virtual_time.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace voltaro::test {

// A valid application image of `size` bytes for `letter` with OAD version `ver` (odd).
inline QByteArray makeImage(qsizetype size, char letter = 'P', std::uint16_t ver = 0x0049, char fill = 0x5A)
{
    QByteArray image(size, '\0');
    for (qsizetype i = 16; i < size; ++i)
        image[i] = static_cast<char>(fill + i * 7);
    auto put16 = [&](int offset, std::uint16_t value) {
        image[offset] = static_cast<char>(value & 0xFF);
        image[offset + 1] = static_cast<char>(value >> 8);
    };
    put16(2, 0xFFFF);
    put16(4, ver);
    put16(6, static_cast<std::uint16_t>(size / 4));
    image.replace(8, 4, QByteArray("VTR") + letter);
    put16(0, oadCrc16(image, 4));
    return image;
}

// Runs `task` in virtual time until it ends (at most `limit` seconds); its outcome, or none.
template <class T> std::optional<Result<T>> runTask(VirtualRuntime& runtime, Task<T> task, double limit = 600)
{
    std::optional<Result<T>> outcome;
    task.start([&](Result<T> result) { outcome.emplace(std::move(result)); });
    for (double spent = 0; !outcome && spent < limit; spent += 0.01)
        runtime.advance(0.01);
    return outcome;
}

} // namespace voltaro::test
