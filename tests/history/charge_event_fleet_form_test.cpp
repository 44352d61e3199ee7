// What goes up to the fleet service and in which form.
#include "history/charge_event_fleet_form.h"
#include "history/charge_event_store.h"
#include "history/history_printers.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

using Kind = ChargeEventKind;
constexpr double kDay = 86400;
// A fixed instant stands in for the clock, so an offset in the tables below gives the same date on
// every run.
const Date now = Date::fromReferenceSeconds(800'000'000.0);

// The kind follows the serial, odd for a start and even for a stop, so a log numbered 1, 2, 3
// alternates. The offset counts seconds from now and is negative for the past.
RecordedChargeEvent recorded(std::int64_t serial, double offset)
{
    const Kind kind = serial % 2 ? Kind::chargingStarted : Kind::chargingStopped;
    return {serial, ChargeEvent {now.addingTimeInterval(offset), kind, 50, 80, false, std::nullopt}};
}

// Keeps the order of its input, so one comparison checks both which events were picked and how
// they are sorted.
std::vector<std::int64_t> serials(const std::vector<RecordedChargeEvent>& events)
{
    std::vector<std::int64_t> result;
    for (const auto& e : events)
        result.push_back(e.serial);
    return result;
}

TEST(ChargeEventUploadTest, SelectsByDateAfterTheMark)
{
    struct Case {
        const char* name;
        std::vector<RecordedChargeEvent> log; // as the store keeps it: by date
        std::optional<double> mark; // seconds from now
        std::vector<std::int64_t> sent;
    };
    const Case cases[] = {
        {"empty log", {}, std::nullopt, {}},
        {"nothing after the mark", {recorded(1, -300), recorded(2, -200)}, -200, {}},
        {"an event at the mark is not sent again, one a millisecond later is",
            {recorded(1, -300), recorded(2, -200), recorded(3, -199.999)}, -200, {3}},
        {"oldest first", {recorded(1, -300), recorded(3, -250), recorded(2, -200)}, std::nullopt, {1, 3, 2}},
        // Numbered from 1 again after the history file was lost: the dates still tell what is new.
        {"numbering started again", {recorded(1, -100), recorded(2, -50)}, -3600, {1, 2}},
        {"30 days before now is sent, a second older is not",
            {recorded(1, -30 * kDay - 1), recorded(2, -30 * kDay), recorded(3, -1)}, std::nullopt, {2, 3}},
        {"an event dated after now waits", {recorded(1, -100), recorded(3, -50), recorded(2, 50)}, std::nullopt,
            {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a mark the optional stays empty, leaving the 30 days as the lower bound. A mark
        // of 0 would be a different thing: it means now.
        std::optional<Date> mark;
        if (c.mark)
            mark = now.addingTimeInterval(*c.mark);
        EXPECT_EQ(serials(ChargeEventStore::uploadCandidates(c.log, mark, now)), c.sent);
    }

    // The same log once more with the clock 50 s on: serial 3 lies exactly at the mark and stays
    // out, serial 2 lies exactly at the new now and goes. The lower bound excludes its own date,
    // the upper one includes it.
    const std::vector<RecordedChargeEvent> later {recorded(1, -100), recorded(3, -50), recorded(2, 50)};
    EXPECT_EQ(
        serials(ChargeEventStore::uploadCandidates(later, now.addingTimeInterval(-50), now.addingTimeInterval(50))),
        (std::vector<std::int64_t> {2}))
        << "sent once the clock has passed it";
}

// The upload stores the newest sent event's date in seconds since 1970 and hands it back as the
// mark: whatever the date's last bits, that event is not selected again.
TEST(ChargeEventUploadTest, AnEventIsNotSentAgainForTheMarkItLeft)
{
    int again = 0;
    // The odd step of 37.001 s gives 2000 dates with different fractions. They run from a day
    // before now to about 12,435 s before it, inside the 30 days and not in the future, so an
    // empty result can come from the mark alone.
    for (int i = 0; i < 2000; ++i) {
        const std::vector<RecordedChargeEvent> log {recorded(1, -86400.0 + i * 37.001)};
        const Date mark = Date::fromUnixSeconds(log.front().event.date.timeIntervalSince1970());
        again += static_cast<int>(ChargeEventStore::uploadCandidates(log, mark, now).size());
    }
    EXPECT_EQ(again, 0);
}

TEST(ChargeEventUploadTest, ABacklogDrainsInBatchesOf500WithoutGaps)
{
    std::vector<RecordedChargeEvent> log;
    // One event a minute, the first at -71,940 s and the last exactly at now, so neither the age
    // limit nor the clock holds any back.
    for (int i = 1; i <= 1200; ++i)
        log.push_back(recorded(i, -1200.0 * 60 + i * 60));
    std::optional<Date> mark;
    std::vector<std::size_t> batches;
    std::int64_t expectedNext = 1;
    // Three uploads drain the log, starting at serials 1, 501 and 1001. The fourth finds nothing
    // and leaves the loop, and the bound of four ends the test even if the mark stopped moving.
    for (int upload = 0; upload < 4; ++upload) {
        const auto batch = ChargeEventStore::uploadCandidates(log, mark, now);
        if (batch.empty())
            break;
        batches.push_back(batch.size());
        EXPECT_EQ(batch.front().serial, expectedNext);
        expectedNext = batch.back().serial + 1;
        mark = batch.back().event.date;
    }
    EXPECT_EQ(batches, (std::vector<std::size_t> {500, 500, 200}));
}

TEST(ChargeEventUploadTest, WireFormHasSnakeCaseKeysWholeSecondsAndNulls)
{
    // 1,766,000,000.9 s since 1970.
    const Date date = Date::fromUnixSeconds(1'766'000'000.9);
    const ChargeEvent start {date, Kind::chargingStarted, 42, 80, false, std::nullopt};
    // The fraction .9 is cut off, not rounded up to 1766000001. An event without statistics has no
    // session key at all.
    EXPECT_EQ(fleetPayload(start),
        json::Json::parse(R"({"at":1766000000,"kind":"started","level":42,"target":80,"low_power":false})"));

    // With statistics the session object is there and names each value that was not measured as
    // null.
    const ChargeEvent stop {date, Kind::chargingStopped, 80, 80, true, ChargeSessionStats {.samples = 4}};
    EXPECT_EQ(fleetPayload(stop), json::Json::parse(R"({"at":1766000000,"kind":"stopped","level":80,"target":80,
        "low_power":true,"session":{"samples":4,"avg_volts":null,"avg_amps":null,"avg_temp_c":null,
        "max_temp_c":null,"thermal_state":null,"health_pct":null,"health_status":null,"health_source":null}})"));

    const ChargeSessionStats full {.samples = 12,
        .avgVolts = 20.05,
        .avgAmps = 2.5,
        .avgTempC = 31.25,
        .maxTempC = 33.0,
        .thermalState = 1,
        .healthPct = 88.5,
        .healthStatus = QStringLiteral("Normal"),
        .healthSource = ChargeHealthSource::user};
    EXPECT_EQ(fleetPayload(full), json::Json::parse(R"({"samples":12,"avg_volts":20.05,"avg_amps":2.5,
        "avg_temp_c":31.25,"max_temp_c":33.0,"thermal_state":1,"health_pct":88.5,"health_status":"Normal",
        "health_source":"user"})"));
}

} // namespace
