#pragma once

#include "platform/runtime/result.h"

#include <QChar>
#include <QString>
#include <optional>

namespace voltaro {

// A dongle's firmware-slot report, its answer to "AT+OADI?". The all-empty value stands for a
// dongle that answered "ERR" or nothing.
struct OadInfo {
    bool enabled = false;
    std::optional<QChar> slot; // 'A' or 'B'
    int oadVersion = 0; // lowest bit: the image slot; the firmware version is oadVersion >> 1
    int lengthWords = 0;
    QString userId; // "VTR" + product letter, as sent

    // Lenient: only fewer than five fields fail (OadError protocolError); any other bad field
    // reads as its default.
    static Result<OadInfo> parse(const QString& reply);
    static std::optional<QChar> parseSlot(const QString& text);

    int firmwareVersion() const { return oadVersion >> 1; }
    bool isOtaCapable() const;
    // The product letter when the user id is "VTR" + one letter.
    std::optional<QChar> productLetter() const;
    QString description() const;

    bool operator==(const OadInfo&) const = default;
};

// "^(OK\+OADI:)?[01],[AB-],[0-9A-Fa-f]{4},[0-9A-Fa-f]{4},.{4}$": a complete OADI reply.
bool isCompleteOadiReply(const QString& text);
// White space, newlines and NUL, trimmed from both ends.
QString trimOadi(const QString& text);

} // namespace voltaro
