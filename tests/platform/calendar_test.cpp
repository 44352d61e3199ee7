#include "platform/format/calendar.h"

#include <gtest/gtest.h>
#include <vector>

using namespace voltaro;

namespace {

// Berlin: clocks go from 02:00 to 03:00 on 2026-03-29 and from 03:00 back to 02:00 on 2026-10-25.
const Calendar berlin(QTimeZone("Europe/Berlin"));

Date utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return Date::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()));
}

TEST(CalendarTest, WallTimesAcrossDaylightSavingChanges)
{
    struct Case {
        const char* what;
        QDate day;
        int hour, minute;
        Date expected;
    };
    const Case cases[] = {
        {"winter", QDate(2026, 3, 10), 9, 0, utc(2026, 3, 10, 8, 0)},
        {"before the gap", QDate(2026, 3, 29), 1, 59, utc(2026, 3, 29, 0, 59)},
        {"inside the gap takes its end", QDate(2026, 3, 29), 2, 30, utc(2026, 3, 29, 1, 0)},
        {"after the gap", QDate(2026, 3, 29), 3, 0, utc(2026, 3, 29, 1, 0)},
        {"repeated hour takes the first", QDate(2026, 10, 25), 2, 30, utc(2026, 10, 25, 0, 30)},
        {"after the repeat", QDate(2026, 10, 25), 3, 0, utc(2026, 10, 25, 2, 0)},
        {"summer", QDate(2026, 7, 1), 0, 0, utc(2026, 6, 30, 22, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(berlin.date(c.day, c.hour, c.minute).isoString(), c.expected.isoString()) << c.what;
}

TEST(CalendarTest, AddingDaysKeepsTheWallTimeAcrossAChange)
{
    const Date saturday = berlin.date(QDate(2026, 3, 28), 22, 0);
    const Date sunday = berlin.dateByAddingDays(1, saturday);
    EXPECT_EQ(sunday.timeIntervalSince(saturday), 23 * 3600); // a 23-hour day
    EXPECT_EQ(berlin.components(sunday).hour, 22);
    EXPECT_EQ(berlin.dateByAddingDays(-1, sunday), saturday);

    const Date beforeFallBack = berlin.date(QDate(2026, 10, 24), 12, 0);
    EXPECT_EQ(berlin.dateByAddingDays(1, beforeFallBack).timeIntervalSince(beforeFallBack), 25 * 3600);
}

TEST(CalendarTest, ComponentsWeekdaysAndStartOfDay)
{
    const Date t = utc(2026, 3, 29, 12, 34, 56); // a Sunday, 14:34:56 CEST
    const auto c = berlin.components(t);
    EXPECT_EQ(c.hour, 14);
    EXPECT_EQ(c.minute, 34);
    EXPECT_EQ(c.second, 56);
    EXPECT_EQ(c.weekday, 0);
    EXPECT_EQ(berlin.weekday(utc(2026, 3, 28, 12, 0)), 6);
    EXPECT_EQ(berlin.secondsOfDay(t), 14 * 3600 + 34 * 60 + 56);
    EXPECT_EQ(berlin.startOfDay(t), utc(2026, 3, 28, 23, 0));
    EXPECT_TRUE(berlin.isDateInSameDay(t, utc(2026, 3, 28, 23, 0)));
    EXPECT_FALSE(berlin.isDateInSameDay(t, utc(2026, 3, 28, 22, 59)));
}

TEST(CalendarTest, NextDateIsStrictlyLater)
{
    const Date morning = berlin.date(QDate(2026, 3, 10), 7, 0);
    EXPECT_EQ(berlin.nextDate(7, 0, morning), berlin.date(QDate(2026, 3, 11), 7, 0));
    EXPECT_EQ(berlin.nextDate(8, 30, morning), berlin.date(QDate(2026, 3, 10), 8, 30));
}

TEST(CalendarTest, SystemZoneIsThePinnedOne)
{
    EXPECT_EQ(Calendar::current().components(utc(2026, 7, 1, 12, 0)).hour, 14);
}

// The local day comes from a remembered offset per hour: it must match the converted date for any
// instant, in zones whose changes fall on the hour, on the half hour, and by half an hour.
TEST(CalendarTest, LocalDayMatchesTheConvertedDateAroundEveryChange)
{
    for (const char* id : {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Kolkata", "UTC"}) {
        const QTimeZone zone(id);
        ASSERT_TRUE(zone.isValid()) << id;
        const Calendar calendar(zone);
        std::vector<qint64> instants;
        // Every transition since 2010 (Newfoundland changed at a minute past midnight until 2011),
        // and the seconds and minutes around it.
        auto transition = zone.nextTransition(QDateTime(QDate(2010, 1, 1), QTime(0, 0), QTimeZone::utc()));
        while (transition.atUtc.isValid() && transition.atUtc.date().year() < 2027) {
            const qint64 at = transition.atUtc.toSecsSinceEpoch();
            for (qint64 delta : {-3601, -3600, -1801, -61, -1, 0, 1, 59, 1799, 3599, 3600})
                instants.push_back(at + delta);
            transition = zone.nextTransition(transition.atUtc);
        }
        // And every 37 minutes of a year, back and forth across midnights.
        for (qint64 t = QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch(), n = 0;
             n < 14300; t += 37 * 60, ++n)
            instants.push_back(t);
        for (std::size_t i = 0; i < instants.size(); ++i) {
            const double seconds = static_cast<double>(instants[i]) + (i % 3 == 0 ? 0.9996 : 0.25);
            const Date date = Date::fromUnixSeconds(seconds);
            const QDate expected = date.toQDateTime().toTimeZone(zone).date();
            ASSERT_EQ(calendar.localDate(date), expected) << id << " at " << seconds;
            ASSERT_EQ(calendar.weekday(date), expected.dayOfWeek() % 7) << id << " at " << seconds;
        }
    }
}

} // namespace
