/*
 * Turns numbers, flags, strings and times into QString text. formatC() runs printf formatting
 * under a C locale that is created once and shared by all callers. The fixed-decimals pair takes a
 * faster route through to_chars and falls back to formatC() for values outside its range. The
 * floating-point descriptions share one template and differ only in the magnitude at which they
 * switch to exponents.
 */
#include "platform/format/text_format.h"

#include <QLocale>
#include <QRegularExpression>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace voltaro {

namespace {

locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Swift prints plain decimals for magnitudes in [2^-? .. 2^53) and exponents outside; the limits
// below match its output: 0.0001 is "0.0001", 0.00001 is "1e-05", 2^53 is "9.007199254740992e+15".
template <class F> QString shortestDescription(F value, double upperLimit)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Widening a float to double is exact, so the comparison with the limit is exact for both
    // types.
    const double magnitude = std::fabs(static_cast<double>(value));
    char buffer[64];
    const bool exponential = magnitude < 0.0001 || magnitude >= upperLimit;
    // Without a precision, to_chars gives the fewest digits that read back as the same F, so a
    // float 0.1 stays "0.1" instead of showing its double expansion.
    auto result = std::to_chars(
        buffer, buffer + sizeof buffer, value, exponential ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (exponential) {
        // to_chars writes "1e-05" style already; make sure the mantissa has no trailing ".0".
        return QString::fromStdString(text);
    }
    if (text.find('.') == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

} // namespace

QString formatC(const char* format, ...)
{
    // uselocale() changes the calling thread only, so other threads keep their locale; the
    // previous one must be put back before returning.
    locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    // Most texts fit a small buffer: one pass, no allocation but the result's.
    char small[256];
    // The first vsnprintf uses up its argument list, so it gets a copy and args stays fresh for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    QString result;
    // The length excludes the terminator: 255 bytes still fit here, 256 take the second pass. Zero
    // or a negative error result leaves the text empty.
    if (length > 0 && static_cast<size_t>(length) < sizeof small) {
        result = QString::fromUtf8(small, length);
    } else if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result = QString::fromUtf8(buffer.data(), length);
    }
    va_end(args);
    uselocale(previous);
    return result;
}

void appendFixedDecimals(QString& out, double value, int decimals)
{
    // to_chars with a precision rounds as printf does, without its format parsing and locale.
    char text[64];
    // Below 1e30 there are at most 30 integer digits; with sign, point and 17 decimals that is 49
    // characters, within the 64.
    const auto [end, error] = std::isfinite(value) && std::fabs(value) < 1e30 && decimals >= 0 && decimals <= 17
        ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals)
        : std::to_chars_result {text, std::errc::value_too_large};
    if (error != std::errc()) {
        out += formatC("%.*f", decimals, value);
        return;
    }
    out += QLatin1String(text, end - text);
}

QString fixedDecimals(double value, int decimals)
{
    QString out;
    appendFixedDecimals(out, value, decimals);
    return out;
}

QString swiftDescription(double value)
{
    return shortestDescription(value, 9007199254740992.0);
}

QString swiftDescription(float value)
{
    // The limit is 2^24, where floats stop holding every integer: 16777215 gives "16777215.0",
    // 16777216 gives "1.6777216e+07".
    return shortestDescription(value, 16777216.0);
}

QString swiftDescription(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString swiftDescription(const QString& value)
{
    return value;
}

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// standard conversion and beats the one to QString.
QString swiftDescription(const char* value)
{
    return QString::fromUtf8(value);
}

QString localeShortTime(const QTime& time)
{
    // Takes the separator along with the seconds: "HH:mm:ss" becomes "HH:mm".
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(time, format);
}

} // namespace voltaro
