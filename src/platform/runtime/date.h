#pragma once

#include <QDateTime>
#include <QString>
#include <compare>

namespace voltaro {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the reference date of the stored
// formats. Arithmetic is in seconds (doubles), like the stored values.
class Date {
public:
    constexpr Date() = default;
    static constexpr Date fromReferenceSeconds(double seconds) { return Date(seconds); }
    static Date fromUnixSeconds(double seconds);
    static Date fromQDateTime(const QDateTime& dateTime);
    static constexpr Date distantPast() { return Date(-63114076800.0); } // 0001-01-01
    static constexpr Date distantFuture() { return Date(63113904000.0); } // 4001-01-01

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    double timeIntervalSince1970() const;
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }
    QDateTime toQDateTime() const; // in UTC, millisecond precision
    QString isoString() const; // "2026-03-29T01:30:00.000Z", for logs and tests

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

private:
    constexpr explicit Date(double seconds)
        : seconds_(seconds)
    {
    }
    double seconds_ = 0;
};

} // namespace voltaro
