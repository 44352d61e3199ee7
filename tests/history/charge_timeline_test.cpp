// The last 24 hours of the log as periods and as a timeline bar. `now` lies on the day daylight
// saving starts in the pinned time zone (Europe/Berlin), so the window spans a 23-hour local day.
#include "history/charge_session.h"
#include "history/charge_timeline.h"
#include "history/history_printers.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

using Kind = ChargeEventKind;
using SessionKind = ChargeSession::Kind;
constexpr double kHour = 3600;
constexpr double kSpan = 86400;

// Builds instants in UTC, so the expected values do not shift with the time zone of the machine or
// with a change of clocks.
Date utc(int year, int month, int day, int hour, int minute = 0)
{
    return Date::fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

// 12:00 local summer time, ten hours after the clocks went from 02:00 to 03:00.
const Date now = utc(2026, 3, 29, 10);

// Counts real elapsed hours, not hours on the local clock. A negative argument gives an instant
// after now, as the case with a future event needs.
Date ago(double hours)
{
    return now.addingTimeInterval(-hours * kHour);
}

ChargeEvent at(double hoursAgo, Kind kind, std::int64_t level, bool lowPower = false,
    std::optional<ChargeSessionStats> session = std::nullopt)
{
    return ChargeEvent {ago(hoursAgo), kind, level, 80, lowPower, session};
}

// The open period's totals are passed to sessions() and must appear on the newest, unfinished
// period only. A finished period takes its totals from the event that ended it. The differing
// sample counts, 7 and 30, make a mix-up visible.
const ChargeSessionStats openStats {.samples = 7};
const ChargeSessionStats closedStats {.samples = 30, .avgVolts = 20.2};

TEST(ChargeTimelineTest, PeriodsAndBarFollowTheLog)
{
    const auto S = Kind::chargingStarted;
    const auto P = Kind::chargingStopped;
    struct Case {
        const char* name;
        std::vector<ChargeEvent> events;
        std::vector<ChargeSession> sessions; // newest first
        // Start and end are fractions of the window, 0 at its oldest edge and 1 at now; an empty
        // charging value marks a stretch about which nothing is known.
        std::vector<ChargeTimeline::Segment> segments;
        std::vector<double> markers;
        double charging;
        double discharging;
    };
    // An event h hours ago lies at (24 - h) / 24, so two hours ago is 22/24. Stretches before the
    // first event count towards neither duration. A stop 30 h ago has no marker but still decides
    // the state of the whole bar. A charge from 25 h to 23 h ago keeps its true start as a period,
    // while the bar and the duration count just the one hour inside the window. A repeated start
    // adds a marker and splits the bar, but opens no new period.
    const Case cases[] = {
        {"no events", {}, {}, {{0, 1, std::nullopt}}, {}, 0, 0},
        // The history starts at what it recorded: before its first event nothing is known.
        {"one start two hours ago (the first use)", {at(2, S, 40)},
            {{SessionKind::charging, ago(2), std::nullopt, 40, std::nullopt, false, openStats}},
            {{0, 22.0 / 24, std::nullopt}, {22.0 / 24, 1, true}}, {22.0 / 24}, 2 * kHour, 0},
        {"one stop two minutes ago", {at(2.0 / 60, P, 71)},
            {{SessionKind::discharging, ago(2.0 / 60), std::nullopt, 71, std::nullopt, false, openStats}},
            {{0, 1 - 2.0 / 60 / 24, std::nullopt}, {1 - 2.0 / 60 / 24, 1, false}}, {1 - 2.0 / 60 / 24}, 0, 2 * 60},
        {"one stop before the window", {at(30, P, 80, true)},
            {{SessionKind::discharging, ago(30), std::nullopt, 80, std::nullopt, true, openStats}}, {{0, 1, false}}, {},
            0, kSpan},
        // 25 h ago is 10:00 winter time the day before; 23 h ago is 12:00 winter time.
        {"a charge that ends inside the window", {at(25, S, 40), at(23, P, 60, false, closedStats)},
            {{SessionKind::discharging, ago(23), std::nullopt, 60, std::nullopt, false, openStats},
                {SessionKind::charging, ago(25), ago(23), 40, 60, false, closedStats}},
            {{0, 1.0 / 24, true}, {1.0 / 24, 1, false}}, {1.0 / 24}, kHour, 23 * kHour},
        // 01:30 winter time to 03:30 summer time: one real hour across the skipped one.
        {"a charge across the change of clocks", {at(9.5, S, 50), at(8.5, P, 55, true, closedStats)},
            {{SessionKind::discharging, ago(8.5), std::nullopt, 55, std::nullopt, true, openStats},
                {SessionKind::charging, ago(9.5), ago(8.5), 50, 55, true, closedStats}},
            {{0, 14.5 / 24, std::nullopt}, {14.5 / 24, 15.5 / 24, true}, {15.5 / 24, 1, false}}, {14.5 / 24, 15.5 / 24},
            kHour, 8.5 * kHour},
        {"events at both ends of the window make no empty stretch", {at(24, S, 40), at(0, P, 80)},
            {{SessionKind::discharging, ago(0), std::nullopt, 80, std::nullopt, false, openStats},
                {SessionKind::charging, ago(24), ago(0), 40, 80, false, std::nullopt}},
            {{0, 1, true}}, {0, 1}, kSpan, 0},
        {"events after now are ignored", {at(2, S, 40), at(-1, P, 80)},
            {{SessionKind::charging, ago(2), std::nullopt, 40, std::nullopt, false, openStats}},
            {{0, 22.0 / 24, std::nullopt}, {22.0 / 24, 1, true}}, {22.0 / 24}, 2 * kHour, 0},
        {"a repeated kind keeps the first", {at(3, S, 40), at(2, S, 45), at(1, P, 50, false, closedStats)},
            {{SessionKind::discharging, ago(1), std::nullopt, 50, std::nullopt, false, openStats},
                {SessionKind::charging, ago(3), ago(1), 40, 50, false, closedStats}},
            {{0, 21.0 / 24, std::nullopt}, {21.0 / 24, 22.0 / 24, true}, {22.0 / 24, 23.0 / 24, true},
                {23.0 / 24, 1, false}},
            {21.0 / 24, 22.0 / 24, 23.0 / 24}, 2 * kHour, kHour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same events go through every function, so the period list, the bar and the totals
        // are held to one reading of the log.
        EXPECT_EQ(ChargeSession::sessions(c.events, now, openStats, kSpan), c.sessions);
        const auto segments = ChargeTimeline::segments(c.events, now, kSpan);
        // Stops this case on a wrong size, because the loop below uses one index for both lists.
        ASSERT_EQ(segments.size(), c.segments.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_NEAR(segments[i].start, c.segments[i].start, 1e-12) << "segment " << i;
            EXPECT_NEAR(segments[i].end, c.segments[i].end, 1e-12) << "segment " << i;
            EXPECT_EQ(segments[i].charging, c.segments[i].charging) << "segment " << i;
        }
        const auto markers = ChargeTimeline::markers(c.events, now, kSpan);
        ASSERT_EQ(markers.size(), c.markers.size());
        for (std::size_t i = 0; i < markers.size(); ++i)
            EXPECT_NEAR(markers[i].position, c.markers[i], 1e-12) << "marker " << i;
        EXPECT_NEAR(ChargeTimeline::chargingDuration(c.events, now, kSpan), c.charging, 1e-6);
        EXPECT_NEAR(ChargeTimeline::dischargingDuration(c.events, now, kSpan), c.discharging, 1e-6);
    }
}

TEST(ChargeTimelineTest, PeriodKeysAndDurations)
{
    // The key is built from the start, else from the end, else from 0.0. With neither date there
    // is no duration either.
    const ChargeSession neither {SessionKind::discharging};
    EXPECT_EQ(neither.key(), QStringLiteral("discharging@0.0"));
    EXPECT_EQ(neither.duration(now), std::nullopt);
    // 00:30 to 10:00 UTC is 9.5 h: a period without an end is measured up to the now passed in.
    const ChargeSession open {SessionKind::charging, utc(2026, 3, 29, 0, 30)};
    EXPECT_EQ(open.key(), QStringLiteral("charging@1774744200.0"));
    EXPECT_EQ(open.duration(now), 9.5 * kHour);
    // The quarter second must survive in the key, or two periods within the same second could
    // share one.
    const ChargeSession endOnly {SessionKind::charging, std::nullopt, Date::fromUnixSeconds(1774744200.25)};
    EXPECT_EQ(endOnly.key(), QStringLiteral("charging@1774744200.25"));
}

// Hour marks fall on local full hours, whatever the clocks did in between.
TEST(ChargeTimelineTest, HourTicksFollowTheLocalClock)
{
    // Passed in explicitly, so the marks follow Berlin time whatever zone the test process runs
    // in.
    const Calendar berlin(QTimeZone("Europe/Berlin"));
    struct Case {
        const char* name;
        Date now;
        int every;
        std::vector<double> hoursFromWindowStart;
    };
    // Marks fall on local hours divisible by the step, and a mark exactly at now is included. With
    // clocks going forward the first is 12:00, one hour into the window, and the last is 12:00 at
    // 24. From 14:20 the first is 15:00, 40 minutes in. Adding a fixed three hours to the previous
    // mark would drift off these hours after a change of clocks. A step of 0 gives no marks
    // instead of an endless loop or a division by zero.
    const Case cases[] = {
        // Window from 11:00 winter time; 00:00 and 03:00 are two real hours apart that night.
        {"clocks go forward", now, 3, {1, 4, 7, 10, 13, 15, 18, 21, 24}},
        // Window from 13:00 summer time; 00:00 and 03:00 are four real hours apart.
        {"clocks go back", utc(2026, 10, 25, 11), 3, {2, 5, 8, 11, 15, 18, 21, 24}},
        {"window starting at 14:20", utc(2026, 6, 2, 12, 20), 3,
            {40.0 / 60, 3 + 40.0 / 60, 6 + 40.0 / 60, 9 + 40.0 / 60, 12 + 40.0 / 60, 15 + 40.0 / 60, 18 + 40.0 / 60,
                21 + 40.0 / 60}},
        {"no step", now, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ticks = ChargeTimeline::ticks(c.now, c.every, berlin, kSpan);
        ASSERT_EQ(ticks.size(), c.hoursFromWindowStart.size());
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_NEAR(ticks[i].position, c.hoursFromWindowStart[i] / 24, 1e-12) << "tick " << i;
            // Date and position must agree: a mark one hour into the window is (1 - 24) h, so 23 h
            // before now.
            EXPECT_EQ(ticks[i].date, c.now.addingTimeInterval((c.hoursFromWindowStart[i] - 24) * kHour))
                << "tick " << i;
            EXPECT_EQ(berlin.components(ticks[i].date).minute, 0);
        }
    }

    // Every hour on the night the clocks go back: 25 marks, 02:00 twice.
    const auto hourly = ChargeTimeline::ticks(utc(2026, 10, 25, 11), 1, berlin, kSpan);
    // The window runs from 13:00 summer time to 12:00 winter time, 24 real hours with a mark at
    // both ends, hence 25.
    ASSERT_EQ(hourly.size(), 25u);
    int twoOClock = 0;
    for (const auto& tick : hourly)
        twoOClock += berlin.components(tick.date).hour == 2;
    // The two marks are 00:00 and 01:00 UTC, separate instants with the same local hour; dropping
    // repeated local hours would lose one.
    EXPECT_EQ(twoOClock, 2);
}

} // namespace
