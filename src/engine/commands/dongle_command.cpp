#include "engine/commands/dongle_command.h"

#include "platform/format/text_format.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace voltaro::dongle {

namespace {

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

template <class Pred> QStringView trimmedViewBy(QStringView text, Pred drop)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && drop(text[begin]))
        ++begin;
    while (end > begin && drop(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

template <class Pred> QString trimmedBy(QStringView text, Pred drop)
{
    return trimmedViewBy(text, drop).toString();
}

bool isWhitespaceOrNewline(QChar c)
{
    return c.isSpace() || isNewline(c);
}

} // namespace

QString command(QStringView name, QStringView argument)
{
    return QStringLiteral("AT+") + name.toString() + argument.toString();
}

QString query(QStringView name)
{
    return command(name, u"?");
}

QString switchArgument(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString powerArgument(double value)
{
    return formatC("%.2f", value);
}

QString chargeDeadlineCommand(int level, int target, int seconds)
{
    return QStringLiteral("AT+LDLN") + formatC("%03d%03d%05d", level, target, std::clamp(seconds, 0, 65535));
}

QString smartLimiterCommand(double percent)
{
    // Cut to a whole number before holding it in range; a non-number falls to the lowest setting.
    const double whole = std::isfinite(percent) ? std::trunc(percent) : 5.0;
    const int value = static_cast<int>(std::clamp(whole, 5.0, 50.0));
    return command(u"HWSM", QString::number(value));
}

QString redeliveryTimeCommand(int minutes, const QString& firmwareVersion)
{
    const bool oldFirmware = firmwareVersion.isEmpty() || firmwareVersion == QLatin1String("1");
    const int value = std::clamp(minutes, 1, oldFirmware ? 99 : 2000);
    return command(u"RETR", QString::number(value));
}

std::optional<QString> renameCommand(const QString& name)
{
    if (name.isEmpty() || name.size() > 12)
        return std::nullopt;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'?')
            return std::nullopt;
    }
    return command(u"NAME", name);
}

QString pinCommand(const QString& pin)
{
    return command(u"PINC", pin);
}

QString loggableCommand(const QString& text)
{
    if (text.startsWith(QLatin1String("AT+PINC")))
        return QStringLiteral("AT+PINC****");
    return text;
}

QString printable(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    return out;
}

QString trimmedWhitespace(QStringView text)
{
    return trimmedBy(text, isWhitespaceOrNewline);
}

QString trimmedNewlines(QStringView text)
{
    return trimmedBy(text, isNewline);
}

QString trimmedToDigits(QStringView text)
{
    return trimmedBy(text, [](QChar c) { return !isAsciiDigit(c); });
}

std::optional<std::int64_t> parseIntegerExact(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative side so that INT64_MIN parses without overflow.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i]))
            return std::nullopt;
        const int digit = text[i].unicode() - u'0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == min)
        return std::nullopt;
    return -value;
}

std::optional<std::int64_t> parseInteger(QStringView text)
{
    return parseIntegerExact(trimmedWhitespace(text));
}

std::optional<double> parseDecimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Only ASCII can form a number; anything else (including non-ASCII white space) is no value.
    // A reading is short: it is copied to the stack, a longer text to the heap.
    char local[64];
    std::string heap;
    char* ascii = local;
    if (text.size() > qsizetype(sizeof local)) {
        heap.resize(static_cast<std::size_t>(text.size()));
        ascii = heap.data();
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7F)
            return std::nullopt;
        ascii[i] = static_cast<char>(c);
    }
    const char* first = ascii;
    const char* last = first + text.size();
    // from_chars takes no leading "+"; a sign followed by another sign stays invalid.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '+' || *first == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<bool> parseSwitch(QStringView text)
{
    if (text == u"1")
        return true;
    if (text == u"0")
        return false;
    return std::nullopt;
}

std::optional<OutputState> parseOutputState(QStringView text)
{
    if (text == u"0")
        return OutputState::off;
    if (text == u"1")
        return OutputState::on;
    if (text == u"FLASH")
        return OutputState::flash;
    if (text == u"ERR")
        return OutputState::error;
    return std::nullopt;
}

std::optional<bool> reportedOutput(OutputState state)
{
    switch (state) {
    case OutputState::off:
        return false;
    case OutputState::on:
        return true;
    case OutputState::flash:
    case OutputState::error:
        break;
    }
    return std::nullopt;
}

StatReading parseStatPayload(const std::optional<QString>& payload)
{
    StatReading reading;
    if (!payload)
        return reading;
    const QStringView text(*payload);
    if (text.contains(u'/')) {
        // The first two fields that are not empty, read in place.
        QStringView fields[2];
        int count = 0;
        qsizetype start = 0;
        while (count < 2 && start <= text.size()) {
            qsizetype slash = text.indexOf(u'/', start);
            if (slash < 0)
                slash = text.size();
            if (slash > start)
                fields[count++] = text.mid(start, slash - start);
            start = slash + 1;
        }
        if (count < 2) {
            reading.layout = StatReading::Layout::tooFewFields;
            return reading;
        }
        reading.layout = StatReading::Layout::currentAndVoltage;
        reading.amps = parseDecimal(trimmedViewBy(fields[0], isWhitespaceOrNewline));
        reading.volts = parseDecimal(trimmedViewBy(fields[1], isWhitespaceOrNewline));
        return reading;
    }
    reading.layout = StatReading::Layout::powerOnly;
    reading.watts = parseDecimal(trimmedViewBy(text, isWhitespaceOrNewline));
    return reading;
}

} // namespace voltaro::dongle
