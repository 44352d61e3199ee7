#pragma once

#include <QString>
#include <QTime>
#include <optional>
#include <string>
#include <type_traits>

namespace voltaro {

// printf-style formatting in the C locale ("." decimal point whatever the user's locale).
QString formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What formatC("%.Nf", value) makes, for a reading formatted many times a second; `decimals` up
// to 17.
QString fixedDecimals(double value, int decimals);
// The same appended to `out`.
void appendFixedDecimals(QString& out, double value, int decimals);

// `time` in the user's locale's short time style, without seconds (some locales' short format,
// the C locale's among them, carries them).
QString localeShortTime(const QTime& time);

// The textual form the stored texts and logs use for values interpolated into strings:
// doubles in the shortest form that reads back exactly, always with a fraction or an exponent
// ("2.0", "0.8", "1e-05", "1e+16", "nan", "inf"); booleans "true"/"false"; optionals
// "Optional(2)", "Optional(\"text\")" and "nil".
QString swiftDescription(double value);
QString swiftDescription(float value);
QString swiftDescription(bool value);
QString swiftDescription(const QString& value);
QString swiftDescription(const char* value);

template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)QString swiftDescription(T value)
{
    return QString::number(value);
}

template <class T> QString swiftDescription(const std::optional<T>& value)
{
    if (!value)
        return QStringLiteral("nil");
    if constexpr (std::is_same_v<T, QString>)
        return QStringLiteral("Optional(\"") + *value + QStringLiteral("\")");
    else
        return QStringLiteral("Optional(") + swiftDescription(*value) + QStringLiteral(")");
}

} // namespace voltaro
