#include "platform/format/calendar.h"

#include "platform/runtime/clock.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace voltaro {

namespace {
constexpr double kSystemZoneRecheckSeconds = 60.0;
} // namespace

QTimeZone Calendar::systemZone()
{
    // Per thread, so that no lock is needed; the scheduler asks many times a minute.
    struct Cached {
        QTimeZone zone;
        std::string tz;
        double checkedAt = 0;
        bool valid = false;
    };
    thread_local Cached cached;
    const char* tzValue = std::getenv("TZ");
    const std::string tz = tzValue ? tzValue : "\x01unset";
    // Real seconds: the zone's files change in real time, and a simulation's minute can pass a
    // thousand times a real second.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (!cached.valid || cached.tz != tz || now < cached.checkedAt
        || now - cached.checkedAt >= kSystemZoneRecheckSeconds) {
        cached.zone = QTimeZone::systemTimeZone();
        cached.tz = tz;
        cached.checkedAt = now;
        cached.valid = true;
    }
    return cached.zone;
}

Calendar::Calendar(QTimeZone zone)
    : zone_(std::move(zone))
{
    if (!zone_.isValid())
        zone_ = QTimeZone::utc();
}

static QDateTime toZone(Date date, const QTimeZone& zone)
{
    return date.toQDateTime().toTimeZone(zone);
}

int Calendar::weekdayIndex(const QDate& day)
{
    return day.dayOfWeek() % 7;
} // Qt: Monday = 1 .. Sunday = 7

Calendar::Components Calendar::components(Date date) const
{
    const QDateTime local = toZone(date, zone_);
    const QDate d = local.date();
    const QTime t = local.time();
    return Components {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), weekdayIndex(d)};
}

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The zone's offset from UTC at `second`. Offsets change a few times a year, so the offset of a
// whole hour is kept (per thread) when the hour starts and ends with the same one: the scheduler
// asks for the day many times a simulated minute.
thread_local bool t_offsetCacheGone = false;

struct OffsetCache {
    QTimeZone zone;
    qint64 hour = std::numeric_limits<qint64>::min();
    int offset = 0;
    ~OffsetCache() { t_offsetCacheGone = true; }
};

int offsetAt(const QTimeZone& zone, qint64 second)
{
    const auto offsetOf
        = [&zone](qint64 s) { return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(s, QTimeZone::utc())); };
    if (t_offsetCacheGone)
        return offsetOf(second);
    thread_local OffsetCache cache;
    const qint64 hour = floorDiv(second, 3600);
    if (hour == cache.hour && cache.zone == zone)
        return cache.offset;
    const int start = offsetOf(hour * 3600);
    if (start != offsetOf(hour * 3600 + 3599))
        return offsetOf(second); // the hour of a change
    cache.zone = zone;
    cache.hour = hour;
    cache.offset = start;
    return start;
}

} // namespace

QDate Calendar::localDate(Date date) const
{
    // The day of the local reading, as toZone() gives it, without making that reading.
    const auto ms = static_cast<qint64>(std::llround(date.timeIntervalSince1970() * 1000.0));
    const qint64 second = floorDiv(ms, 1000);
    return QDate(1970, 1, 1).addDays(floorDiv(second + offsetAt(zone_, second), 86400));
}

int Calendar::weekday(Date date) const
{
    return weekdayIndex(localDate(date));
}

int Calendar::secondsOfDay(Date date) const
{
    return toZone(date, zone_).time().msecsSinceStartOfDay() / 1000;
}

Date Calendar::date(const QDate& day, int hour, int minute, int second) const
{
    const QTime wall(hour, minute, second);
    const qint64 wallSeconds = wall.msecsSinceStartOfDay() / 1000;
    // Candidate instants: the wall time read with each offset in force around that day. The
    // earliest candidate whose local reading matches is the first occurrence.
    const QDateTime noonUtc(day, QTime(12, 0), QTimeZone::utc());
    const qint64 base = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() + wallSeconds;
    const int offsetBefore = zone_.offsetFromUtc(noonUtc.addDays(-1));
    const int offsetAfter = zone_.offsetFromUtc(noonUtc.addDays(1));
    const int offsetAt = zone_.offsetFromUtc(noonUtc);
    qint64 best = -1;
    bool found = false;
    for (int offset : {offsetBefore, offsetAt, offsetAfter}) {
        const qint64 candidate = base - offset;
        const QDateTime local = QDateTime::fromSecsSinceEpoch(candidate, zone_);
        if (local.date() == day && local.time() == wall && (!found || candidate < best)) {
            best = candidate;
            found = true;
        }
    }
    if (!found) {
        // In a gap: the first valid instant after it is the transition itself.
        const qint64 earliest = base - std::max({offsetBefore, offsetAt, offsetAfter});
        const auto transition = zone_.nextTransition(QDateTime::fromSecsSinceEpoch(earliest - 1, QTimeZone::utc()));
        best = transition.atUtc.isValid() ? transition.atUtc.toSecsSinceEpoch() : base - offsetAt;
    }
    return Date::fromUnixSeconds(static_cast<double>(best));
}

Date Calendar::startOfDay(const QDate& day) const
{
    return date(day, 0, 0, 0);
}

Date Calendar::startOfDay(Date date) const
{
    return startOfDay(localDate(date));
}

bool Calendar::isDateInSameDay(Date a, Date b) const
{
    return localDate(a) == localDate(b);
}

bool Calendar::isDateInToday(Date date, Date now) const
{
    return isDateInSameDay(date, now);
}

Date Calendar::dateByAddingDays(int days, Date from) const
{
    const QDateTime local = toZone(from, zone_);
    const QTime t = local.time();
    const Date result = date(local.date().addDays(days), t.hour(), t.minute(), t.second());
    // Keep the sub-second part of the original.
    const double fraction = from.timeIntervalSinceReferenceDate() - std::floor(from.timeIntervalSinceReferenceDate());
    return result.addingTimeInterval(fraction);
}

Date Calendar::dateBySettingTime(int hour, int minute, int second, Date day) const
{
    return date(localDate(day), hour, minute, second);
}

Date Calendar::nextDate(int hour, int minute, Date after) const
{
    QDate day = localDate(after);
    for (int i = 0; i < 3; ++i, day = day.addDays(1)) {
        const Date candidate = date(day, hour, minute, 0);
        if (candidate > after)
            return candidate;
    }
    return date(day, hour, minute, 0);
}

} // namespace voltaro
