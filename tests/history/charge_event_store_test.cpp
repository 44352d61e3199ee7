// The charge event log: insertion and trimming, recording with the open period's statistics, the
// files it keeps, and what it does with unreadable or older stored data.
#include "history/charge_event_store.h"
#include "history/history_printers.h"

#include "common/log_capture.h"
#include "common/notification_names.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/platform_log.h"
#include "platform/storage/atomic_file.h"
#include "platform/storage/user_defaults.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

using Kind = ChargeEventKind;
constexpr double kHour = 3600;
constexpr double kDay = 86400;
// The stored JSON dates use the same scale as this instant, so 799990000.0 in the texts below is
// 10,000 s before T and 799999000.0 is 1,000 s before it.
const Date T = Date::fromReferenceSeconds(800'000'000.0);

ChargeEvent event(double offset, Kind kind, std::int64_t level = 50)
{
    return ChargeEvent {T.addingTimeInterval(offset), kind, level, 80, false, std::nullopt};
}

// Numbers the events from 1 in the order given, without sorting, so a case has to list its log by
// date as the store would hold it.
std::vector<RecordedChargeEvent> logOf(const std::vector<ChargeEvent>& events)
{
    std::vector<RecordedChargeEvent> log;
    for (const auto& e : events)
        log.push_back({static_cast<std::int64_t>(log.size() + 1), e});
    return log;
}

// Drops the serials, so a comparison of logs looks at the events and their order but not at their
// numbering.
std::vector<ChargeEvent> eventsOf(const std::vector<RecordedChargeEvent>& log)
{
    std::vector<ChargeEvent> events;
    for (const auto& r : log)
        events.push_back(r.event);
    return events;
}

// A file that is missing or cannot be opened reads as empty, so a test that depends on the
// contents has to check that there are any.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, as the state directory may not exist before a store has run. A
// failed assertion here returns from this helper only; the calling test goes on.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

TEST(ChargeEventStoreInsertTest, KeepsTheLogSortedAlternatingAndWithinItsLimits)
{
    const auto S = Kind::chargingStarted;
    const auto P = Kind::chargingStopped;
    struct Case {
        const char* name;
        std::vector<ChargeEvent> log;
        ChargeEvent added;
        bool inserted;
        std::vector<ChargeEvent> after;
        Date now = T;
    };
    // A new event is compared with the one just before it by date, never with the one after. With
    // a start at -2 h and a stop at 0, a start at -1 h is refused because of the earlier start. An
    // event that goes in first has nothing before it, so any kind is taken.
    const Case cases[] = {
        {"first event", {}, event(0, S), true, {event(0, S)}},
        {"same kind as the last", {event(-kHour, S)}, event(0, S), false, {event(-kHour, S)}},
        {"same kind as the one before, though the next differs", {event(-2 * kHour, S), event(0, P)}, event(-kHour, S),
            false, {event(-2 * kHour, S), event(0, P)}},
        {"earlier than everything: no comparison", {event(0, P)}, event(-kHour, P), true,
            {event(-kHour, P), event(0, P)}},
        {"same date, other kind goes after", {event(0, S)}, event(0, P, 60), true, {event(0, S), event(0, P, 60)}},
        {"same date, same kind", {event(0, S)}, event(0, S, 60), false, {event(0, S)}},
        {"30 days before the newest stays, older goes",
            {event(-30 * kDay - 1, P), event(-30 * kDay, S), event(-kHour, P)}, event(0, S), true,
            {event(-30 * kDay, S), event(-kHour, P), event(0, S)}},
        {"an event older than the cut-off is inserted and trimmed at once", {event(0, S)}, event(-31 * kDay, P), true,
            {event(0, S)}},
        {"dated far ahead of the clock: refused", {event(-kHour, S)}, event(2 * kHour, P), false, {event(-kHour, S)}},
        {"a little ahead of the clock: taken", {event(-kHour, S)}, event(kHour / 2, P), true,
            {event(-kHour, S), event(kHour / 2, P)}},
        // A clock that ran 60 days ahead once left an event there; the real history stays.
        {"the cut-off follows the clock when the newest event lies ahead",
            {event(-10 * kDay, S), event(-5 * kDay, P), event(60 * kDay, S)}, event(0, S), true,
            {event(-10 * kDay, S), event(-5 * kDay, P), event(0, S), event(60 * kDay, S)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = logOf(c.log);
        // The result says whether the event was accepted, not whether it is still in the log: one
        // 31 days old returns true and is trimmed in the same call. Serial 99 does not show in the
        // comparison, which leaves serials out.
        EXPECT_EQ(ChargeEventStore::insert({99, c.added}, log, c.now), c.inserted);
        EXPECT_EQ(eventsOf(log), c.after);
    }

    // 5000 alternating events a minute apart, from -300,000 s to -60 s. That is about three and a
    // half days, well inside the age limit, so the count is what pushes one out. The last is a
    // stop, which lets the added start through.
    std::vector<ChargeEvent> full;
    for (int i = 0; i < 5000; ++i)
        full.push_back(event(i * 60.0 - 5000 * 60.0, i % 2 ? P : S));
    auto log = logOf(full);
    ASSERT_TRUE(ChargeEventStore::insert({5001, event(0, S)}, log, T));
    ASSERT_EQ(log.size(), 5000u);
    EXPECT_EQ(log.front().event, full[1]) << "the oldest one goes";
    EXPECT_EQ(log.back().serial, 5001);
}

TEST(ChargeHistoryDecisionTrackerTest, TurnsChangesOfDecisionIntoEvents)
{
    ChargeHistoryDecisionTracker tracker;
    struct Step {
        bool charging, suppressed;
        std::optional<Kind> kind;
    };
    // The suppressed step must not be remembered as "not charging". If it were, the fourth step
    // would look like a new start and the history would show two starts in a row.
    const Step steps[] = {
        {true, false, Kind::chargingStarted},
        {true, false, std::nullopt},
        {false, true, std::nullopt}, // suppressed: nothing, and the last decision stays "charging"
        {true, false, std::nullopt},
        {false, false, Kind::chargingStopped},
    };
    for (const auto& s : steps)
        EXPECT_EQ(tracker.transition(s.charging, s.suppressed), s.kind);
}

// Runs the store on a virtual clock set to T, with its files in a temporary state directory.
// Stores opened by one test share that directory and the same defaults object, which is how the
// tests play a restart: close one store, or leave it open, and open another.
class ChargeEventStoreTest : public test::VirtualTimeTest {
protected:
    ChargeEventStoreTest() { runtime().setNow(T); }

    QString dir() const { return tempPath() + QStringLiteral("/state"); }
    std::unique_ptr<ChargeEventStore> open() { return std::make_unique<ChargeEventStore>(dir(), defaults); }
    QString logPath() const { return dir() + QStringLiteral("/charge_history.json"); }
    QString accumulatorPath() const { return dir() + QStringLiteral("/charge_session.json"); }
    // Damaged files are kept beside the original under a name with .corrupt- in it, so counting
    // the matches tells how many copies were made.
    QStringList asideFiles() const { return QDir(dir()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files); }

    test::LogCapture log;
    // Lies next to the state directory and not in it, so it never shows up among the files counted
    // there.
    UserDefaults defaults {tempPath() + QStringLiteral("/defaults.json")};
};

TEST_F(ChargeEventStoreTest, RecordingAttachesTheOpenPeriodAndStartsANewOne)
{
    auto store = open();
    test::NotificationRecorder changed(Notifications::chargeEventLogChanged);
    // Two samples 10 s apart, the second without a current. The voltage average is (5.0 + 5.2) / 2
    // = 5.1, and the missing value does not stop the sample from counting.
    ASSERT_TRUE(store->addSample({.volts = 5.0, .amps = 2.0}, T.addingTimeInterval(-20)));
    ASSERT_TRUE(store->addSample({.volts = 5.2}, T.addingTimeInterval(-10)));

    store->record(T, Kind::chargingStarted, 40, 80, false);
    const auto events = store->events();
    ASSERT_EQ(events.size(), 1u);
    const auto& recorded = events.front();
    ASSERT_TRUE(recorded.session);
    EXPECT_EQ(recorded.session->samples, 2);
    EXPECT_DOUBLE_EQ(*recorded.session->avgVolts, 5.1);
    EXPECT_EQ(recorded.batteryLevel, 40);
    EXPECT_EQ(store->loadAccumulator(), ChargeSessionAccumulator {});
    EXPECT_TRUE(changed.posts.empty()) << "posted on the main queue, not inside record()";
    runPending();
    EXPECT_EQ(changed.posts.size(), 1u);

    // A repeated kind is dropped: nothing written, the period carries on, no notification.
    int writes = 0;
    // Counts the writes and reports success without touching the disk, so the store believes its
    // files are up to date.
    store->logFile().setWriterForTesting([&](const QString&, const QByteArray&) { return ++writes, true; });
    store->accumulatorFile().setWriterForTesting([&](const QString&, const QByteArray&) { return ++writes, true; });
    ASSERT_TRUE(store->addSample({.volts = 12.0}, T.addingTimeInterval(30)));
    // The sample above may have been written, so the count starts again here and covers the
    // refused event alone.
    writes = 0;
    store->record(T.addingTimeInterval(60), Kind::chargingStarted, 45, 80, false);
    runPending();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(store->events().size(), 1u);
    EXPECT_EQ(store->loadAccumulator().samples, 1);
    EXPECT_EQ(changed.posts.size(), 1u);

    // An event trimmed right away still closes the period and is announced.
    store->record(T.addingTimeInterval(-40 * kDay), Kind::chargingStopped, 45, 80, false);
    runPending();
    // At -40 days the event comes before all others, so nothing refuses it, and the 30-day limit
    // then removes it at once. The log still holds one event, yet the period has been closed.
    EXPECT_EQ(store->events().size(), 1u);
    EXPECT_EQ(store->loadAccumulator(), ChargeSessionAccumulator {});
    EXPECT_EQ(changed.posts.size(), 2u);
}

TEST_F(ChargeEventStoreTest, TheLogAndTheOpenPeriodSurviveARestart)
{
    {
        auto store = open();
        store->record(T.addingTimeInterval(-60), Kind::chargingStarted, 40, 80, false);
        // The sample lies between the two events and so belongs to the stop that follows it. The
        // one at 100 s comes after the stop and has to be found in the open period after the
        // restart.
        store->addSample({.volts = 20.0, .healthPct = 92, .healthSource = ChargeHealthSource::measured}, T);
        store->record(T.addingTimeInterval(5), Kind::chargingStopped, 80, 80, true);
        store->addSample({.amps = 1.5}, T.addingTimeInterval(100));
    }
    const auto stored = json::parse(readFile(logPath()));
    ASSERT_EQ(stored["chargeEventLog"].size(), 2u);
    EXPECT_EQ(stored["chargeEventLog"][1]["kind"], "chargingStopped");
    EXPECT_EQ(stored["chargeEventLog"][1]["lowPower"], true);
    EXPECT_EQ(stored["chargeEventLog"][1]["session"]["healthSource"], "measured");
    EXPECT_FALSE(stored["chargeEventLog"][0].contains("session")) << "no samples, no session key";

    auto reopened = open();
    const auto events = reopened->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].date, T.addingTimeInterval(-60));
    EXPECT_EQ(events[1].session->avgVolts, 20.0);
    EXPECT_EQ(reopened->recordedEvents()[1].serial, 2);
    EXPECT_EQ(reopened->loadAccumulator().ampCount, 1);
    // The last sample was taken at 100 s, so 105 s is only 5 s later. The reopened store can know
    // this only from the stored period.
    EXPECT_FALSE(reopened->isSampleDue(T.addingTimeInterval(105))) << "the 10 s rule holds across a restart";
    reopened->record(T.addingTimeInterval(200), Kind::chargingStarted, 78, 80, false);
    EXPECT_EQ(reopened->recordedEvents().back().serial, 3);
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << "nothing goes to the defaults store";
}

// Where files are written behind, the log is made when it goes out, and a store that closes before
// the write-behind ends leaves every event it recorded.
TEST_F(ChargeEventStoreTest, WrittenBehindTheLogKeepsEveryEventWhenTheStoreClosesFirst)
{
    {
        // Declared outside the inner block so that it outlives the store, whose last event is
        // still held when it closes. The virtual clock does not move here, so the hour never runs
        // out and the end of this block is what writes the file.
        WriteBehind writeBehind(std::chrono::hours(1));
        {
            auto store = open();
            for (int i = 0; i < 40; ++i)
                store->record(T.addingTimeInterval(i * 60.0), i % 2 ? Kind::chargingStopped : Kind::chargingStarted,
                    40 + i, 80, false);
            // Puts the first 40 events on disk now, so the file shows clearly whether the 41st has
            // been written: 40 before, 41 after.
            ASSERT_TRUE(flushWrittenBehind());
            EXPECT_EQ(json::parse(readFile(logPath()))["chargeEventLog"].size(), 40u);
            store->record(T.addingTimeInterval(41 * 60.0), Kind::chargingStarted, 90, 80, false);
        }
        EXPECT_EQ(json::parse(readFile(logPath()))["chargeEventLog"].size(), 40u) << "still held";
    }
    const auto stored = json::parse(readFile(logPath()));
    ASSERT_EQ(stored["chargeEventLog"].size(), 41u);
    EXPECT_EQ(stored["chargeEventLog"][40]["batteryLevel"], 90);
    EXPECT_EQ(open()->recordedEvents().back().serial, 41);
}

// Every write is the whole log in its compact form, also when earlier events' texts are reused,
// an event goes in out of order, or old ones age out.
TEST_F(ChargeEventStoreTest, EveryWriteIsTheWholeLogInItsCompactForm)
{
    auto store = open();
    // Parsing the file and serializing it again must give the same bytes, which shows there is no
    // extra spacing or stray text. A second store then reads the file and must hold the same
    // events with the same serials as the first.
    const auto fileMatchesTheLog = [&] {
        const QByteArray text = readFile(logPath());
        EXPECT_EQ(text, json::serialize(json::parse(text)));
        const auto reopened = open();
        EXPECT_EQ(reopened->recordedEvents(), store->recordedEvents());
    };
    store->record(T.addingTimeInterval(-100), Kind::chargingStarted, 40, 80, false);
    store->addSample({.volts = 20.0, .amps = 1.5}, T.addingTimeInterval(-90));
    store->record(T.addingTimeInterval(-50), Kind::chargingStopped, 60, 80, true);
    fileMatchesTheLog();
    store->record(T.addingTimeInterval(-75), Kind::chargingStopped, 50, 80, false);
    // The late stop at -75 s goes in after the start at -100 s and is accepted, though another
    // stop follows at -50 s. It has serial 3 but stands second, so the order of the log is by date
    // and not by serial.
    ASSERT_EQ(store->recordedEvents().size(), 3u);
    fileMatchesTheLog();
    // After 31 days the three earlier events are past the 30-day limit, so recording one more
    // leaves it alone in the log and the file has to shrink with it.
    advance(31 * kDay);
    store->record(Clock::now(), Kind::chargingStarted, 70, 80, false);
    ASSERT_EQ(store->recordedEvents().size(), 1u);
    fileMatchesTheLog();
}

TEST_F(ChargeEventStoreTest, SamplesReachTheDiskAtMostOnceAMinuteAndWhenTheStoreCloses)
{
    auto store = open();
    int writes = 0;
    store->accumulatorFile().setWriterForTesting([&](const QString&, const QByteArray&) { return ++writes, true; });
    // The samples run from 0 to 110 s. The first is written at once, the next write comes when a
    // minute has passed, and the five after that stay in memory.
    for (int i = 0; i < 12; ++i) // two minutes of samples
        ASSERT_TRUE(store->addSample({.volts = 5.0}, T.addingTimeInterval(10.0 * i)));
    EXPECT_EQ(writes, 2) << "at 0 s and 60 s";
    // An empty function brings back the real writer. Otherwise the write made on closing would
    // only be counted and the reopened store would not find the 12 samples.
    store->accumulatorFile().setWriterForTesting({});
    store.reset();
    EXPECT_EQ(open()->loadAccumulator().samples, 12);
}

// One unreadable record costs that record only; the file as it was is kept for inspection.
TEST_F(ChargeEventStoreTest, AnUnreadableRecordIsSkippedAndTheRestKept)
{
    writeFile(logPath(), R"({"chargeEventLog":[
        {"date":799990000.0,"kind":"chargingStarted","batteryLevel":40,"target":80,"lowPower":false,"serial":1},
        {"date":799995000.0,"kind":"chargingPaused","batteryLevel":60,"target":80,"lowPower":false,"serial":2},
        {"date":799999000.0,"kind":"chargingStopped","batteryLevel":80,"target":80,"lowPower":false,"serial":3}
    ],"nextSerial":4})");
    auto store = open();
    // The second record has a kind the decoder does not know, while its neighbours are whole. The
    // message counts records from 0, so this one is called event 1.
    ASSERT_EQ(store->events().size(), 2u);
    EXPECT_EQ(store->events()[1].batteryLevel, 80);
    runPending(); // said on the next turn, where a terminal shows it
    EXPECT_TRUE(log.contains(QStringLiteral("skipped unreadable event 1")));
    EXPECT_EQ(asideFiles().size(), 1);

    store->record(T, Kind::chargingStarted, 79, 80, false);
    auto reopened = open();
    ASSERT_EQ(reopened->events().size(), 3u);
    // The numbering goes on from the stored nextSerial of 4, so the serial of the skipped record
    // is not handed out again.
    EXPECT_EQ(reopened->recordedEvents().back().serial, 4);
}

// Events out of range (a date before the stored dates' origin, a level or a limit that is no
// percentage) are damage too: left out, the file as it was kept, said once; all of them or a few.
TEST_F(ChargeEventStoreTest, EventsOutOfRangeAreSkippedKeptAsideAndSaid)
{
    const char* const good
        = R"({"date":799990000.0,"kind":"chargingStarted","batteryLevel":40,"target":80,"lowPower":false,"serial":1})";
    // Each entry is valid JSON that decodes, with at least one value out of range: the date, a
    // level below 0 or above 100, or a target outside the percentages.
    const char* const outOfRange[] = {
        R"({"date":-5000.0,"kind":"chargingStopped","batteryLevel":80,"target":80,"lowPower":false,"serial":2})",
        R"({"date":799995000.0,"kind":"chargingStopped","batteryLevel":-3,"target":80,"lowPower":false,"serial":3})",
        R"({"date":-1.0,"kind":"chargingStarted","batteryLevel":-40,"target":-80,"lowPower":false,"serial":4})",
        R"({"date":799999000.0,"kind":"chargingStarted","batteryLevel":50,"target":150,"lowPower":false,"serial":5})",
        R"({"date":799999500.0,"kind":"chargingStopped","batteryLevel":101,"target":80,"lowPower":false,"serial":6})",
    };
    auto logOfEvents = [](const QStringList& events) {
        return QByteArray(R"({"chargeEventLog":[)") + events.join(',').toUtf8() + R"(],"nextSerial":7})";
    };
    QStringList all;
    for (const char* e : outOfRange)
        all << QString::fromLatin1(e);
    struct Case {
        const char* name;
        QByteArray contents;
        std::size_t kept;
        const char* said;
    };
    // The message gives the position in the file. With the good event in front, the first bad one
    // moves from event 0 to event 1 and the total from 5 to 6.
    const Case cases[] = {
        {"every event", logOfEvents(all), 0, "skipped 5 of 5 event(s) out of range (the first: event 0: date -5000"},
        {"all but one", logOfEvents(QStringList {QString::fromLatin1(good)} + all), 1,
            "skipped 5 of 6 event(s) out of range (the first: event 1: date -5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, so the copies of the case before are removed first; the
        // count of one below is then this case's own.
        for (const QString& aside : asideFiles())
            QFile::remove(dir() + QLatin1Char('/') + aside);
        writeFile(logPath(), c.contents);
        // The capture keeps the lines of the whole test, so only those after this point are
        // searched for the message.
        const auto linesBefore = log.lines().size();
        auto store = open();
        runPending();
        EXPECT_EQ(store->events().size(), c.kept);
        const QStringList copies = asideFiles();
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readFile(dir() + QLatin1Char('/') + copies.first()), c.contents);
        int said = 0;
        const auto lines = log.lines();
        for (std::size_t i = linesBefore; i < lines.size(); ++i)
            said += lines[i].text.contains(QLatin1String(c.said));
        EXPECT_EQ(said, 1);

        // The kind has to differ from the last event kept, or it would be refused: a stop after
        // the one good start, a start when the log is empty.
        store->record(T, c.kept ? Kind::chargingStopped : Kind::chargingStarted, 79, 80, false);
        store.reset();
        // The record has rewritten the file without the bad events, so this opening finds nothing
        // to complain about and makes no second copy.
        EXPECT_EQ(open()->events().size(), c.kept + 1);
        EXPECT_EQ(asideFiles().size(), 1) << "the copy stays, nothing more is made";
    }
}

// A log that breaks off (cut short, or damaged part way) gives every whole event before the break,
// never half of one; the file as it was is kept in one copy and the problem said once.
TEST_F(ChargeEventStoreTest, ALogThatBreaksOffKeepsTheEventsBeforeTheBreak)
{
    const QByteArray whole
        = R"({"chargeEventLog":[)"
          R"({"date":799990000.0,"kind":"chargingStarted","batteryLevel":40,"target":80,"lowPower":false,"serial":1},)"
          R"({"date":799995000.0,"kind":"chargingStopped","batteryLevel":80,"target":80,"lowPower":false,"serial":2},)"
          R"({"date":799999000.0,"kind":"chargingStarted","batteryLevel":75,"target":80,"lowPower":false,"serial":3}],)"
          R"("nextSerial":4})";
    // The offset where the third event begins. Thirty bytes on, the text has just reached the
    // first two letters of its kind, so a cut there leaves the event open inside a string.
    const qsizetype thirdEvent = whole.indexOf(R"({"date":799999000.0)");
    struct Case {
        const char* name;
        QByteArray contents;
        std::size_t events;
        const char* said;
    };
    // The first case loses just the closing brace of the document, after three whole events. In
    // the last one a control character stands inside a string, which JSON does not allow, so the
    // parser stops there even though text follows.
    const Case cases[] = {
        {"the last byte missing", whole.chopped(1), 3, "ends after"},
        {"cut inside the last event", whole.left(thirdEvent + 30), 2, "ends after"},
        {"damaged inside the last event", whole.left(thirdEvent + 30) + "\x01garbage" + whole.mid(thirdEvent + 30), 2,
            "stops being JSON at byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& aside : asideFiles())
            QFile::remove(dir() + QLatin1Char('/') + aside);
        writeFile(logPath(), c.contents);
        const auto linesBefore = log.lines().size();
        auto store = open();
        runPending();
        ASSERT_EQ(store->events().size(), c.events);
        EXPECT_EQ(store->events().front().batteryLevel, 40);
        const QStringList copies = asideFiles();
        ASSERT_EQ(copies.size(), 1);
        QFile copy(dir() + QLatin1Char('/') + copies.first());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), c.contents);
        int said = 0;
        const auto lines = log.lines();
        for (std::size_t i = linesBefore; i < lines.size(); ++i) {
            // The path is part of the text looked for, so a similar message about another file
            // does not count.
            said += lines[i].text.contains(logPath() + QLatin1Char(' ') + QLatin1String(c.said));
            EXPECT_FALSE(lines[i].text.contains(QStringLiteral("skipped unreadable event"))) << "half an event read";
        }
        EXPECT_EQ(said, 1);
        // Numbered on after the events read.
        store->record(T, c.events % 2 ? Kind::chargingStopped : Kind::chargingStarted, 80, 80, false);
        // In the two cases that break inside the third event, nextSerial comes after the break and
        // is not used. The number then follows from the events read: two kept, so the next is 3.
        EXPECT_EQ(store->recordedEvents().back().serial, static_cast<std::int64_t>(c.events) + 1);
        store.reset();
        EXPECT_EQ(open()->events().size(), c.events + 1);
    }
}

TEST_F(ChargeEventStoreTest, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty)
{
    // This log ends before its first event, so there is nothing to keep from it. The open period
    // is valid JSON, but its sample count is a word instead of a number.
    writeFile(logPath(), "{\"chargeEventLog\": [");
    writeFile(accumulatorPath(), R"({"chargeSessionAccumulator":{"samples":"many"}})");
    auto store = open();
    EXPECT_TRUE(store->events().empty());
    EXPECT_EQ(store->loadAccumulator(), ChargeSessionAccumulator {});
    // The log that does not parse is moved aside; the open period that parses but does not
    // decode is about to be replaced, so a copy of it is kept.
    EXPECT_EQ(asideFiles().size(), 2);
    EXPECT_TRUE(QFile::exists(accumulatorPath()));
    store->record(T, Kind::chargingStarted, 50, 80, false);
    EXPECT_EQ(open()->events().size(), 1u);
}

TEST_F(ChargeEventStoreTest, AFileThatCannotBeReadStaysWhereItIsAndIsReadAgainLater)
{
    // A path that exists and cannot be read as a file, as with no permission or no file handle left.
    ASSERT_TRUE(QDir().mkpath(logPath()));
    // The folder made at the log's path exists but cannot be opened as a file, which tells a read
    // error apart from damaged contents.
    auto store = open();
    EXPECT_TRUE(store->events().empty());
    EXPECT_TRUE(asideFiles().isEmpty()) << "a read error is no damaged file";
    EXPECT_TRUE(log.contains(QStringLiteral("leaving it in place")));
    store->record(T, Kind::chargingStarted, 50, 80, false);
    EXPECT_TRUE(QFileInfo(logPath()).isDir()) << "not written over before it was read";
    // The new event lives in memory meanwhile, so the history in use goes on although nothing can
    // be stored.
    EXPECT_EQ(store->events().size(), 1u);
    // Tried again every minute for hours, and said once to the journal.
    advance(3 * 3600);
    // Looks at the journal and not at all captured lines, because the repeated attempts may say
    // more elsewhere but should reach the journal once.
    const auto journalLines = [&](const QString& text) {
        const auto journal = log.journal();
        return std::count_if(
            journal.begin(), journal.end(), [&](const auto& line) { return line.text.contains(text); });
    };
    EXPECT_EQ(journalLines(QStringLiteral("leaving it in place")), 1);

    // It can be read again: its history and the event recorded meanwhile are both kept.
    ASSERT_TRUE(QDir(logPath()).removeRecursively());
    writeFile(logPath(),
        R"({"chargeEventLog":[{"date":799996400.0,"kind":"chargingStopped","batteryLevel":80,)"
        R"("target":80,"lowPower":false,"serial":7}],"nextSerial":8})");
    advance(ChargeEventStore::kRetryInterval);
    EXPECT_EQ(journalLines(QStringLiteral("can be read again")), 1);
    ASSERT_EQ(store->events().size(), 2u);
    EXPECT_EQ(store->recordedEvents()[0].serial, 7);
    // The file's event is older and keeps serial 7. The event recorded while the file could not be
    // read is numbered on from the stored nextSerial and becomes 8, so no two share a number.
    EXPECT_EQ(store->recordedEvents()[1].serial, 8);
    store.reset();
    EXPECT_EQ(open()->events().size(), 2u);
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(ChargeEventStoreTest, AFailedLogWriteKeepsTheStoredPeriodAndIsTriedAgain)
{
    auto store = open();
    ASSERT_TRUE(store->addSample({.volts = 5.0, .amps = 2.0}, T.addingTimeInterval(-20)));
    const QByteArray storedPeriod = readFile(accumulatorPath());
    ASSERT_FALSE(storedPeriod.isEmpty());

    bool diskFull = true;
    // Fails while diskFull is set and really writes afterwards, as the test then reads the file. A
    // short write counts as a failure too. The period's own file keeps its normal writer
    // throughout.
    store->logFile().setWriterForTesting([&](const QString& path, const QByteArray& contents) {
        if (diskFull)
            return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    });
    store->record(T, Kind::chargingStarted, 40, 80, false);
    EXPECT_EQ(readFile(accumulatorPath()), storedPeriod) << "the period closed by an unstored event is kept";
    EXPECT_TRUE(log.contains(QStringLiteral("the new event could not be stored")));
    // This sample comes 120 s after the one stored, so the once-a-minute limit would allow a
    // write. What holds it back is the log that is still unwritten: until that succeeds, the old
    // period on disk is the only stored copy of its samples.
    ASSERT_TRUE(store->addSample({.volts = 12.0}, T.addingTimeInterval(100)));
    EXPECT_EQ(readFile(accumulatorPath()), storedPeriod) << "and the next one does not replace it yet";

    diskFull = false;
    // The retry stores the log first, with the closed period inside its event. Only then may the
    // period file be replaced. Each side ends with one sample: the 5 V one in the event, the 12 V
    // one in the new period.
    advance(ChargeEventStore::kRetryInterval);
    const auto stored = json::parse(readFile(logPath()));
    ASSERT_EQ(stored["chargeEventLog"].size(), 1u);
    EXPECT_EQ(stored["chargeEventLog"][0]["session"]["samples"], 1);
    const auto period = json::parse(readFile(accumulatorPath()));
    EXPECT_EQ(period["chargeSessionAccumulator"]["samples"], 1) << "the new period, with its one sample";
}

// A disk that stays full to the end: the store tries again on its own timer, outside any write held
// behind, and its last write fails too. The end of the run names the history in the journal, once.
TEST_F(ChargeEventStoreTest, AHistoryStillUnwrittenAtTheEndIsNamedOnce)
{
    sayWhatIsLeftUnwritten(); // what earlier cases left failing is not this run's
    // The platform layer logs through the application's logger, as in a run.
    const PlatformLogSink previous = setPlatformLogSink({});
    // Sends the platform layer's messages to the journal this test reads. The sink that was set
    // before is put back at the end, so later tests log as they did.
    VoltaroLogger::installAsPlatformLogSink();
    auto store = open();
    store->record(T, Kind::chargingStarted, 40, 80, false);
    // The first record has already written the file, so it has to go before a folder can take its
    // place. The second event is the one that cannot be stored.
    ASSERT_TRUE(QFile::remove(logPath()));
    ASSERT_TRUE(QDir().mkpath(logPath())); // a write cannot replace a folder
    store->record(T.addingTimeInterval(60), Kind::chargingStopped, 80, 80, false);
    advance(10 * ChargeEventStore::kRetryInterval);
    store.reset();

    const auto named = [&] {
        const auto journal = log.journal();
        return std::count_if(journal.begin(), journal.end(), [&](const auto& line) {
            return line.text.contains(QStringLiteral("The run ends with what it last had for "))
                && line.text.contains(logPath());
        });
    };
    // False means something was left unwritten and has now been named. The second call returns
    // true and adds no line, as naming a file also takes it off the list.
    EXPECT_FALSE(sayWhatIsLeftUnwritten());
    EXPECT_EQ(named(), 1);
    EXPECT_TRUE(sayWhatIsLeftUnwritten()) << "said once";
    EXPECT_EQ(named(), 1);
    setPlatformLogSink(previous);
}

TEST_F(ChargeEventStoreTest, TakesOverWhatAnOlderDefaultsStoreHeld)
{
    defaults.set(ChargeEventStore::kLogKey, QByteArray(R"([
        {"date":799999000.0,"kind":"chargingStopped","batteryLevel":80,"target":80,"lowPower":true},
        {"date":799990000.0,"kind":"chargingStarted","batteryLevel":40,"target":80,"lowPower":false,
         "session":{"samples":3,"avgVolts":20.1}},
        {"date":799995000.0,"batteryLevel":60,"target":80,"lowPower":false}
    ])"));
    // The trailing underscore keeps the name apart from the fixture's open(), which is called
    // below.
    ChargeSessionAccumulator open_;
    open_.add({.volts = 5.0}, T);
    defaults.set(ChargeEventStore::kAccumulatorKey, json::encodeDocument(open_));
    defaults.set(ChargeEventStore::kUserHealthKey, json::encodeDocument(UserBatteryHealth {88, T}));

    {
        auto store = open();
        const auto recorded = store->recordedEvents();
        // The older entries have no serials and are not in date order, and the third has no kind
        // and is dropped. The start at -10,000 s gets 1 and the stop at -1,000 s gets 2.
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_EQ(recorded[0].event.session->samples, 3);
        EXPECT_EQ(recorded[0].serial, 1) << "numbered in date order";
        EXPECT_EQ(recorded[1].serial, 2);
        EXPECT_EQ(store->loadAccumulator(), open_);
        EXPECT_EQ(store->userBatteryHealth(), (UserBatteryHealth {88, T}));
    }
    EXPECT_FALSE(defaults.contains(ChargeEventStore::kLogKey));
    EXPECT_FALSE(defaults.contains(ChargeEventStore::kAccumulatorKey));
    EXPECT_TRUE(defaults.contains(ChargeEventStore::kUserHealthKey)) << "the user's entry stays a preference";

    // The defaults no longer hold the log or the open period, so what this store finds can only
    // come from the files written during the takeover.
    auto reopened = open();
    EXPECT_EQ(reopened->events().size(), 2u);
    EXPECT_EQ(reopened->loadAccumulator(), open_);
}

TEST_F(ChargeEventStoreTest, AFailedWriteLeavesTheDefaultsCopyInPlace)
{
    defaults.set(ChargeEventStore::kLogKey,
        QByteArray(R"([{"date":799999000.0,"kind":"chargingStopped","batteryLevel":80,"target":80,"lowPower":true}])"));
    writeFile(dir() + QStringLiteral("/blocker"), "");
    // A regular file where the state directory should be: nothing can be written below it.
    auto store = std::make_unique<ChargeEventStore>(dir() + QStringLiteral("/blocker"), defaults);
    // The event is taken over into memory although it cannot be stored. The defaults entry has to
    // stay, as it is still the only copy that would survive a restart.
    EXPECT_EQ(store->events().size(), 1u);
    EXPECT_TRUE(defaults.contains(ChargeEventStore::kLogKey));
}

TEST_F(ChargeEventStoreTest, UserBatteryHealthIsReadFromThePreferences)
{
    auto store = open();
    EXPECT_EQ(store->userBatteryHealth(), std::nullopt);
    defaults.set(ChargeEventStore::kUserHealthKey, QByteArray(R"({"percent":"high"})"));
    // A percentage that is no number gives no value, the same as a missing entry. The store stays
    // open throughout, so each call sees what the preferences hold at that moment.
    EXPECT_EQ(store->userBatteryHealth(), std::nullopt);
    defaults.set(ChargeEventStore::kUserHealthKey, QByteArray(R"({"percent":91,"enteredAt":800000000.5})"));
    EXPECT_EQ(store->userBatteryHealth(), (UserBatteryHealth {91, T.addingTimeInterval(0.5)}));
}

} // namespace
