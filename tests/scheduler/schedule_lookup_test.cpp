/*
 * Checks how the scheduler picks the occurrence that counts at a given moment: the coming one, or
 * one that has just passed and lies within a look-back. A table sets the clock, level and week for
 * each case and compares day offset, signed seconds and task index. Further tests cover the values
 * built on this lookup, namely the remaining grace, the form the engine calls and the choice of
 * device record.
 */
#include "scheduler_fixture.h"

using namespace voltaro;
using namespace voltaro::test::scheduler;

namespace {

// One schedule entry in short form; weekday 0 is Sunday and is used as the index of the day list.
struct Entry {
    int weekday, hour, minute, topup;
    bool active = true;
};

// The expected result. timeUntil is negative for a passed occurrence, and dayOffset is then 0 or,
// for yesterday, -1.
struct Found {
    int dayOffset;
    std::int64_t timeUntil;
    int taskIndex;
};

// One table row. recentPast admits passed occurrences and lookback limits their age in seconds. An
// empty expected means nothing may be found.
struct LookupCase {
    const char* name;
    Date now;
    std::vector<Entry> entries;
    bool recentPast;
    std::optional<double> lookback;
    int level;
    std::optional<Found> expected;
    // Number of day lists in the week. With 3 there is none for Wednesday, so the search must skip
    // missing days and still reach Tuesday six days on.
    std::size_t lists = 7;
};

class ScheduleLookupTest : public SchedulerTest { };

// A passed occurrence younger than the look-back wins over a coming one unless the coming top-up
// is due. At level 10 a target of 80 takes 70 x 100 + 300 = 7300 s: an entry 1800 s ahead takes
// over, one 28800 s ahead does not.
TEST_F(ScheduleLookupTest, FindsTheGoverningOrComingOccurrence)
{
    const Date monday10 = at(2026, 6, 1, 10, 0);
    constexpr std::int64_t week = 7 * 86400;
    // Offsets are real elapsed seconds, not wall-clock differences: 07:00 to 07:00 across the
    // spring change is 23 h. An age equal to the look-back is already too old, so 3600 rejects an
    // entry of 3600 s ago and 3601 accepts it.
    const std::vector<LookupCase> cases {
        {"coming only", monday10, {{1, 9, 30, 80}, {1, 18, 0, 80}}, false, std::nullopt, 50, Found {0, 28800, 1}},
        {"passed within the look-back", monday10, {{1, 9, 30, 80}, {1, 18, 0, 80}}, true, 3600, 90,
            Found {0, -1800, 0}},
        // Below the coming entry's level, but its top-up need not start yet (7300 s < 8 h).
        {"passed, coming top-up not due", monday10, {{1, 9, 30, 80}, {1, 18, 0, 80}}, true, 3600, 10,
            Found {0, -1800, 0}},
        // 70 levels at 100 s plus the buffer: the 10:30 top-up has to start now.
        {"coming top-up due now", monday10, {{1, 9, 30, 80}, {1, 10, 30, 80}}, true, 3600, 10, Found {0, 1800, 1}},
        {"look-back is exclusive", monday10, {{1, 9, 0, 80}}, true, 3600, 50, Found {7, week - 3600, 0}},
        {"look-back one second longer", monday10, {{1, 9, 0, 80}}, true, 3601, 50, Found {0, -3600, 0}},
        {"exactly now", monday10, {{1, 10, 0, 80}}, false, std::nullopt, 50, Found {0, 0, 0}},
        {"impossible times and inactive entries", monday10, {{1, 24, 0, 80}, {1, 11, 60, 80}, {1, 12, 0, 80, false}},
            false, std::nullopt, 50, std::nullopt},
        {"equal times keep the first", monday10, {{1, 12, 0, 80}, {1, 12, 0, 90}}, false, std::nullopt, 50,
            Found {0, 7200, 0}},
        {"yesterday within the look-back", at(2026, 6, 1, 0, 30), {{0, 23, 45, 80}}, true, 3600, 50,
            Found {-1, -2700, 0}},
        {"negative look-back admits nothing passed", monday10, {{1, 9, 30, 80}}, true, -100, 50,
            Found {7, week - 1800, 0}},
        {"no schedule at all", monday10, {}, true, std::nullopt, 50, std::nullopt},
        {"short week list", at(2026, 6, 3, 10, 0), {{2, 8, 0, 80}}, false, std::nullopt, 50,
            Found {6, 6 * 86400 - 7200, 0}, 3},
        // Clocks go forward at 02:00 on 2026-03-29: 02:30 does not exist and means 03:00 CEST.
        {"time in the spring gap", at(2026, 3, 28, 12, 0), {{0, 2, 30, 80}}, false, std::nullopt, 50,
            Found {1, 14 * 3600, 0}},
        {"same wall time across the spring change", at(2026, 3, 28, 7, 0), {{0, 7, 0, 80}}, false, std::nullopt, 50,
            Found {1, 23 * 3600, 0}},
        // Clocks go back at 03:00 on 2026-10-25: 02:30 happens twice, the first one counts.
        {"repeated time in the autumn", at(2026, 10, 24, 12, 0), {{0, 2, 30, 80}}, false, std::nullopt, 50,
            Found {1, 14 * 3600 + 1800, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setNow(c.now);
        host->level = c.level;
        modify([&](SettingsStruct& s) {
            // The week is rebuilt for each case, so no entry carries over. A weekday in the table
            // must be smaller than lists, because it indexes this array directly.
            s.weekScheduleArray.assign(c.lists, {});
            for (const auto& e : c.entries) {
                ScheduleTimeStruct entry;
                entry.hour = e.hour;
                entry.minute = e.minute;
                entry.topupLevel = e.topup;
                entry.active = e.active;
                s.weekScheduleArray[static_cast<std::size_t>(e.weekday)].push_back(entry);
            }
        });
        const auto found = scheduler->findNextScheduleInfo(c.recentPast, c.lookback);
        // Stops the test on a mismatch, since the lines below read both values.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->dayOffset, c.expected->dayOffset);
        EXPECT_EQ(found->timeUntil, c.expected->timeUntil);
        EXPECT_EQ(found->taskIndex, c.expected->taskIndex);
        // The date and the seconds must describe the same instant, also across a clock change.
        EXPECT_EQ(found->date, c.now.addingTimeInterval(static_cast<double>(found->timeUntil)));
    }
}

TEST_F(ScheduleLookupTest, RemainingGraceSeconds)
{
    setNow(at(2026, 6, 1, 10, 0));
    addSchedule(1, 9, 50, 50, 80); // 600 s ago
    // Above the top-up level of 80, so no charging is due that could put the coming occurrence
    // ahead of the passed one.
    host->level = 90;
    // 3600 s of grace less the 600 s already gone. A negative grace counts as none, and a schedule
    // still to come has no grace running; both give 0.
    EXPECT_EQ(scheduler->remainingGraceSeconds(), 3000);
    modify([](SettingsStruct& s) { s.schedulerGraceTime = -1; });
    EXPECT_EQ(scheduler->remainingGraceSeconds(), 0);
    modify([](SettingsStruct& s) {
        s.schedulerGraceTime = 3600;
        s.weekScheduleArray[1][0].minute = 30 + 20; // still passed
        s.weekScheduleArray[1][0].hour = 10; // 10:50: coming
    });
    EXPECT_EQ(scheduler->remainingGraceSeconds(), 0);
}

// The engine's form: a grace look-back, an explicit one, or NaN for "at least an hour".
TEST_F(ScheduleLookupTest, EngineFormMapsOntoTheLookup)
{
    setNow(at(2026, 6, 1, 10, 0));
    addSchedule(1, 9, 0, 50, 80); // 3600 s ago
    host->level = 90;
    modify([](SettingsStruct& s) { s.schedulerGraceTime = 5000; });
    // The flag in third place selects the grace, 5000 s, as look-back and the 0 before it is not
    // used. The entry of 3600 s ago is within it.
    EXPECT_EQ(scheduler->findNextSchedule(true, 0, true), at(2026, 6, 1, 9, 0));
    // An explicit 100 s does not reach back an hour, so the result is next Monday.
    EXPECT_EQ(scheduler->findNextSchedule(true, 100, false), at(2026, 6, 8, 9, 0));
    // NaN takes the larger of an hour and the grace. With 5000 the entry is found; with a grace of
    // 0 the look-back is 3600, which just excludes it.
    EXPECT_EQ(scheduler->findNextSchedule(true, std::nan(""), false), at(2026, 6, 1, 9, 0));
    modify([](SettingsStruct& s) { s.schedulerGraceTime = 0; });
    EXPECT_EQ(scheduler->findNextSchedule(true, std::nan(""), false), at(2026, 6, 8, 9, 0)); // an hour, exclusive
    // Without the recent past the look-back has no effect and only a coming date is returned.
    EXPECT_EQ(scheduler->findNextSchedule(false, 0, true), at(2026, 6, 8, 9, 0));
}

TEST_F(ScheduleLookupTest, NoDeviceFindsNothing)
{
    setNow(at(2026, 6, 1, 10, 0));
    addSchedule(1, 12, 0, 50, 80);
    // Index 3 has no record, so the lookup returns nothing instead of falling back to the first
    // one as it does for a negative index.
    engine->selected = 3;
    EXPECT_FALSE(scheduler->findNextScheduleInfo(false, std::nullopt));
    engine->selected = -4; // negative counts as the first record
    EXPECT_TRUE(scheduler->findNextScheduleInfo(false, std::nullopt));
}

} // namespace
