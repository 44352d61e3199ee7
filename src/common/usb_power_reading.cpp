/*
 * Turns a dongle's status text into a power reading. The text is cut at its slashes, each needed
 * piece goes through a quick decimal parser with Qt's as the fallback, and the resulting power
 * must be plausible. Any failure gives an empty result, never a partly filled reading.
 */
#include "common/usb_power_reading.h"

#include <QStringView>
#include <charconv>
#include <cmath>

namespace voltaro {

namespace {

// A plain decimal ("-12", "0.35"), which every reply of a dongle carries, without the locale
// machinery of QString::toDouble: from_chars rounds such a text exactly as it does.
std::optional<double> parsePlainDecimal(QStringView text)
{
    // Longer texts are left to the fallback.
    char ascii[32];
    const qsizetype size = text.size();
    if (size == 0 || size > qsizetype(sizeof ascii))
        return std::nullopt;
    qsizetype i = 0;
    if (text[0] == u'-')
        ++i;
    const qsizetype intStart = i;
    while (i < size && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    const qsizetype intDigits = i - intStart;
    // "0.35" passes, but "007" goes to the fallback.
    if (intDigits == 0 || (intDigits > 1 && text[intStart] == u'0'))
        return std::nullopt;
    if (i < size) {
        if (text[i] != u'.')
            return std::nullopt;
        const qsizetype fractionStart = ++i;
        while (i < size && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        if (i == fractionStart || i != size)
            return std::nullopt;
    }
    // Only digits, '-' and '.' get this far, so narrowing to char loses nothing.
    for (qsizetype k = 0; k < size; ++k)
        ascii[k] = static_cast<char>(text[k].unicode());
    double value = 0;
    const auto [end, error] = std::from_chars(ascii, ascii + size, value);
    if (error != std::errc() || end != ascii + size)
        return std::nullopt;
    return value;
}

std::optional<double> parseNumber(QStringView text)
{
    if (const auto plain = parsePlainDecimal(text))
        return plain;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok); // C locale
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool plausibleWatts(double watts)
{
    // The fallback parser can yield infinities and NaN, hence the finite test.
    return std::isfinite(watts) && watts >= 0.0 && watts <= 300.0;
}

} // namespace

std::optional<USBPowerReading> parseSlashSeparatedValues(const QString& text)
{
    // Up to three pieces, looked at in place.
    QStringView pieces[3];
    qsizetype count = 0;
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = text.indexOf(QLatin1Char('/'), start);
        const qsizetype end = slash < 0 ? text.size() : slash;
        // Tested before storing, so a fourth piece ends the parse instead of overrunning the
        // array.
        if (count == 3)
            return std::nullopt;
        pieces[count++] = QStringView(text).mid(start, end - start);
        if (slash < 0)
            break;
        start = slash + 1;
    }
    if (count == 1) {
        const auto watts = parseNumber(pieces[0]);
        if (!watts || !plausibleWatts(*watts))
            return std::nullopt;
        return USBPowerReading {std::nullopt, std::nullopt, *watts};
    }
    // The third piece is not parsed, yet it must not be empty: "3/20/" is refused.
    for (qsizetype i = 0; i < count; ++i)
        if (pieces[i].isEmpty())
            return std::nullopt;
    const auto amps = parseNumber(pieces[0]);
    const auto volts = parseNumber(pieces[1]);
    // Signs are checked on each factor, since -2 times -5 would give a plausible 10 W.
    if (!amps || !volts || !std::isfinite(*amps) || !std::isfinite(*volts) || *amps < 0.0 || *volts < 0.0)
        return std::nullopt;
    const double watts = *amps * *volts;
    if (!plausibleWatts(watts))
        return std::nullopt;
    // Current comes first in the text but second in the struct: "3/20" gives 20 V, 3 A and 60 W.
    return USBPowerReading {*volts, *amps, watts};
}

} // namespace voltaro
