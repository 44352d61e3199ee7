#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// A received "OK+" text split for the engine's two input paths, after the line end, white space
// and NUL padding a dongle may add at either end are cut off: at the first ":" only, empty parts
// dropped; the name is the command part without "OK+", untrimmed; the payload is trimmed.
struct ReplySplit {
    enum class Outcome {
        reply,
        malformedMessage, // one part although the text holds a ":" (nothing after its only ":")
        malformedCommandPart, // the command part is shorter than "OK+" plus one character
    };
    Outcome outcome = Outcome::malformedMessage;
    QString commandPart;
    QString name;
    std::optional<QString> payload;
};

ReplySplit splitReply(const QString& text);

// A received text without white space, line ends, NULs and other control characters at either
// end, as the link layer judges it; the text itself is kept as it arrived.
QString trimmedReceivedText(const QString& text);

// A bare firmware-slot report ("0,A,1A2B,3C4D,WXYZ", optionally after "OK+OADI:"), judged after
// trimming white space, line breaks and NUL characters.
bool isFirmwareSlotReport(const QString& text);

// The form of a received text that may be written to a log: the payload of a PIN reply, which
// may echo the PIN, is masked character by character.
QString loggableReply(const QString& text);

} // namespace voltaro
