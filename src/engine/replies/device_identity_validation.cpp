/*
 * Filters the texts a dongle sends about itself: each validator takes an optional text, trims it,
 * and returns the trimmed text or nothing. Missing input and broken rules give the same empty
 * result, so callers can't tell them apart. Nothing is stored here.
 */
#include "engine/replies/device_identity_validation.h"

#include "engine/commands/dongle_command.h"

#include <algorithm>

namespace voltaro {

namespace {

// Compares code points because QChar::isDigit also accepts digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// True for an empty text as well, so callers check the length themselves.
bool allZeros(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'0'; });
}

// Digits and "." only, within the length, with a decimal value inside the given test.
template <class InRange>
std::optional<QString> validatedDecimal(const std::optional<QString>& text, qsizetype maxLength, InRange inRange)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = dongle::trimmedWhitespace(*text);
    if (trimmed.isEmpty() || trimmed.size() > maxLength)
        return std::nullopt;
    if (!std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return isAsciiDigit(c) || c == u'.'; }))
        return std::nullopt;
    // The character test lets "1.2.3" through, so the parser has the last word on the form. The
    // trimmed text is returned, not the number, which keeps "1.10" distinct from "1.1".
    const auto value = dongle::parseDecimal(trimmed);
    if (!value || !inRange(*value))
        return std::nullopt;
    return trimmed;
}

} // namespace

std::optional<QString> validatedDeviceSerial(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = dongle::trimmedWhitespace(*text);
    if (trimmed.size() != 12 || allZeros(trimmed))
        return std::nullopt;
    for (QChar c : trimmed) {
        // Trimming leaves inner blanks, so "ABCDE 123456" has 12 characters and is refused here.
        if (c.unicode() > 0x7E || c.unicode() <= 0x20)
            return std::nullopt;
    }
    return trimmed;
}

std::optional<QString> validatedFirmwareVersion(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = dongle::trimmedWhitespace(*text);
    if (trimmed.isEmpty() || trimmed.size() > 6 || allZeros(trimmed))
        return std::nullopt;
    if (!std::all_of(trimmed.begin(), trimmed.end(), isAsciiDigit))
        return std::nullopt;
    return trimmed;
}

std::optional<QString> validatedHardwareRevision(const std::optional<QString>& text)
{
    return validatedDecimal(text, 8, [](double v) { return v > 0 && v < 100; });
}

std::optional<QString> validatedMaxPDVoltage(const std::optional<QString>& text)
{
    return validatedDecimal(text, 6, [](double v) { return v >= 3 && v <= 48; });
}

} // namespace voltaro
