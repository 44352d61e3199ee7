/*
 * Checks how a raw charging status text and a set of inputs become the title, subtitle, colour and
 * icon of the status card. Most tests fill a StatusCardInputs by hand and pass it to functions in
 * ChargingStatusCard, comparing the returned value. The tap and slide tests drive a
 * ChargingStatusModel instead and read its observable fields or the notifications it posts. Times
 * come from Clock::now() under the fixture's virtual clock, so a schedule built by scheduleAhead
 * and the lookup that follows see the same instant until a test calls advance().
 */
#include "cards_fixture.h"
#include "common/notification_names.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"
#include "ui/control/status/charging_status_model.h"

namespace voltaro::test {
namespace {

using Phase = EngineScheduler::SchedulerPhase;
using Reason = ControlEngine::PowerChangeReason;
namespace Card = ChargingStatusCard;

// Baseline for most tests: a host that is charging or full, stamped with the current virtual time.
// Everything else keeps its default, so a test sets just the fields its rule reads. A default
// StatusCardInputs without this helper serves as the unplugged case.
StatusCardInputs plugged()
{
    StatusCardInputs in;
    in.hostChargingOrFull = true;
    in.now = Clock::now();
    return in;
}

class ChargingStatusTest : public CardsTest { };

TEST_F(ChargingStatusTest, EachRuleOfTheTranslation)
{
    StatusCardInputs topUp = plugged();
    topUp.hasEngine = true;
    topUp.phase = Phase::chargeToTopup;
    topUp.topupLevel = 85;
    // Manual mode with the power off outranks the text: the first row feeds the Fleet text and
    // still expects the manual switch card.
    StatusCardInputs manual = plugged();
    manual.manualMode = true;
    manual.manualPower = false;
    StatusCardInputs unplugged;
    struct Case {
        const char* text;
        StatusCardInputs in;
        StatusDisplay expected;
    };
    // Rows with a line break use the first line as title and keep the rest as subtitle, inner
    // breaks included. For many one-line texts the subtitle is the text without its first two
    // words, so "Scheduler armed for tonight" gives "for tonight", while a two-word text such as
    // "Request pending" stays whole. "Charging (→80% by 14:05)" loses just its first word. The
    // same text can give different cards: "Scheduled charging active now" reads "Charging Active"
    // by default but "Topping Up" in the top-up phase, with 85% taken from topupLevel.
    const Case cases[] = {
        {"Charging stopped by Fleet", manual,
            {"lightbulb.fill", "yellow", "Manual Switch: Power OFF",
                "Charge limiting disabled - power manually turned off"}},
        {"Charging (→80%)", unplugged,
            {"powerplug", "gray", "Waiting for Plug In", "Will charge to 80% when connected"}},
        {"Charging stopped by Fleet", plugged(), {"pause.circle.fill", "orange", "Charging stopped by Fleet", ""}},
        {"Charging stopped by Fleet\nBy admin\nat 10:00", plugged(),
            {"pause.circle.fill", "orange", "Charging stopped by Fleet", "By admin\nat 10:00"}},
        {"Stopping charging via Fleet\nWaiting for the charging pause", plugged(),
            {"hourglass", "purple", "Stopping charging via Fleet", "Waiting for the charging pause"}},
        {"POWERING LAPTOP\n12 W from Voltaro", plugged(),
            {"powerplug.fill", "blue", "Powering laptop", "12 W from Voltaro"}},
        {"Waiting for charging\nTarget 80%", plugged(), {"hourglass", "purple", "Waiting for charging", "Target 80%"}},
        {"Battery unavailable\nWaiting for a valid battery reading", plugged(),
            {"info.circle.fill", "blue", "Battery unavailable", "Waiting for a valid battery reading"}},
        {"Buffered discharge\nHolding 80%", plugged(),
            {"pause.circle.fill", "orange", "Buffered discharge", "Holding 80%"}},
        {"Charging (→80% by 14:05)", plugged(), {"bolt.fill", "green", "Charging", "(→80% by 14:05)"}},
        {"Charging (→90%)", topUp, {"bolt.fill", "green", "Topping Up", "(→90%)"}},
        {"Scheduled charging active now", plugged(), {"bolt.fill", "green", "Charging Active", "active now"}},
        {"Scheduled charging active now", topUp,
            {"bolt.fill", "green", "Topping Up", "Charging to 85% for scheduled event"}},
        {"Scheduler armed for tonight", plugged(), {"clock.fill", "blue", "Scheduler Active", "for tonight"}},
        {"⚡ Target Reached: 80% ⚡", plugged(), {"checkmark.circle.fill", "green", "Target Reached", "Reached: 80% ⚡"}},
        {"Request pending", plugged(), {"hourglass", "purple", "Waiting", "Request pending"}},
        {"The command failed here", plugged(), {"exclamationmark.triangle.fill", "red", "Alert", "failed here"}},
        {"High temperature", plugged(), {"thermometer", "alarmRed", "Temperature Alert", "High temperature"}},
        {"Low voltage", plugged(), {"bolt.horizontal.fill", "yellow", "Voltage Monitor", "Low voltage"}},
        {"Hello", plugged(), {"info.circle.fill", "blue", "Status", "Hello"}},
        // Row 3 matches the exact case only; the lower-case words fall through to "paused" texts
        // and then to "Status".
        {"charging stopped by fleet", plugged(), {"info.circle.fill", "blue", "Status", "charging stopped by fleet"}},
    };
    // The texts hold arrows and emoji, so they are decoded as UTF-8. EXPECT lets the remaining
    // rows run after a mismatch, and the streamed text tells which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(Card::statusDisplay(QString::fromUtf8(c.text), c.in), c.expected) << c.text;
}

TEST_F(ChargingStatusTest, PausedTitlesAndColours)
{
    // An empty phase means that no scheduler phase is known. topup and pending feed topupLevel and
    // schedulerPending, and a topup of 0 means no level to show.
    struct Case {
        Reason reason;
        bool engine;
        std::optional<Phase> phase;
        int topup;
        bool pending;
        const char* text;
        const char* title;
        const char* color;
    };
    // The title follows the reason, refined by engine, phase and level. With targetSocReached in
    // the top-up phase, level 90 gives "Top-Up Ready - 90%", but level 0 falls back to "Target
    // Reached - Paused". Colour is decided separately: temperatureProtection is alarmRed with a
    // plain "Paused" text, and "thermal hold" in the text turns a manual pause alarmRed while its
    // title stays "Manually Paused".
    const Case cases[] = {
        {Reason::unknown, false, {}, 0, false, "Paused\nUnknown", "Charging Paused", "orange"},
        {Reason::unknown, false, {}, 0, true, "Paused\nUnknown", "Waiting for top-up start", "orange"},
        {Reason::targetSocReached, true, Phase::chargeToTopup, 90, false, "Paused", "Top-Up Ready - 90%", "orange"},
        {Reason::targetSocReached, true, Phase::chargeToTopup, 0, false, "Paused", "Target Reached - Paused", "orange"},
        {Reason::targetSocReached, true, Phase::maintainAtBase, 0, false, "Paused", "Base Enforcement - 60%", "orange"},
        {Reason::schedulerTriggered, true, Phase::maintainAtBase, 0, false, "Paused", "Waiting for Top-Up Time",
            "orange"},
        {Reason::schedulerTriggered, false, {}, 0, false, "Paused", "Waiting for Scheduled Charge", "orange"},
        {Reason::temperatureProtection, true, {}, 0, false, "Paused", "Temperature Protection - Paused", "alarmRed"},
        {Reason::manualUserAction, true, {}, 0, false, "Paused\nthermal hold", "Manually Paused", "alarmRed"},
        {Reason::potentialUnplug, true, {}, 0, false, "Paused", "Charging Paused", "orange"},
        {Reason::schedulerBaseLevel, true, {}, 0, false, "Paused", "Charging to Base Level", "orange"},
        {Reason::schedulerBaseLevelReached, true, {}, 0, false, "Paused", "Base Level Reached - Paused", "orange"},
        {Reason::schedulerBaseLevelMaintained, true, {}, 0, false, "Paused", "Maintaining Base Level", "orange"},
        {Reason::schedulerMicroCharging, true, {}, 0, false, "Paused", "Keep-Alive Session Active", "orange"},
        // Charging and paused but not active: the paused rule, not "Charging Active".
        {Reason::unknown, false, {}, 0, false, "charging paused", "Charging Paused", "orange"},
    };
    // Inputs are rebuilt for each row, so no reason or phase carries over from the row before.
    for (const Case& c : cases) {
        StatusCardInputs in = plugged();
        in.reason = c.reason;
        in.hasEngine = c.engine;
        in.phase = c.phase;
        in.topupLevel = c.topup;
        // Source of the 60 in "Base Enforcement - 60%". It is set for every row, which also shows
        // that the other titles don't pick it up.
        in.activeLimit = 60;
        in.schedulerPending = c.pending;
        const auto shown = Card::statusDisplay(QString::fromUtf8(c.text), in);
        EXPECT_EQ(shown.title, QString::fromUtf8(c.title)) << c.title;
        EXPECT_EQ(shown.color, QString::fromUtf8(c.color)) << c.title;
        // The icon stays the same for every paused row, even where the colour changes to alarmRed.
        EXPECT_EQ(shown.icon, QStringLiteral("pause.circle.fill"));
    }
}

TEST_F(ChargingStatusTest, PausedSubtitle)
{
    SettingsStruct record;
    record.chargeLimit = 80;
    // The "Will resume below" line is expected while the scheduler is off, so the flag is set
    // explicitly before the first checks.
    record.chargingSchedulerEnabled = false;
    StatusCardInputs in = plugged();
    in.record = record;
    in.currentSoC = 80;
    in.chargeLimit = 80;
    in.allowedChargeDropPercentage = 3;
    // The resume figure is the limit minus the allowed drop: 80 - 3 = 77. A charge level equal to
    // the limit already counts as reached.
    EXPECT_EQ(Card::statusSubtitle(in), QStringLiteral("Target reached: 80%\nWill resume below 77%"));
    in.currentSoC = 70;
    EXPECT_EQ(Card::statusSubtitle(in), QStringLiteral("Target: 80%\nWill resume below 77%"));

    // An enabled scheduler without a schedule: no second line.
    in.record->chargingSchedulerEnabled = true;
    EXPECT_EQ(Card::statusSubtitle(in), QStringLiteral("Target: 80%"));

    // No record: the screen's limit, and the resume figure never goes below 0.
    in.record.reset();
    // Here 3 - 5 would be -2, so the figure is held at 0. The level of 1 is below the limit of 3,
    // which keeps the wording at "Target" rather than "Target reached".
    in.chargeLimit = 3;
    in.allowedChargeDropPercentage = 5;
    in.currentSoC = 1;
    EXPECT_EQ(Card::statusSubtitle(in), QStringLiteral("Target: 3%\nWill resume below 0%"));
    // With neither a charge limit nor a scheduler target, the current level stands in as the base:
    // 55 - 5 = 50.
    in.chargeLimit = 0;
    in.schedulerTargetLevel = 0;
    in.currentSoC = 55;
    EXPECT_EQ(Card::statusSubtitle(in), QStringLiteral("Currently at: 55%\nWill resume below 50%"));
}

TEST_F(ChargingStatusTest, DetailAndComparisonKey)
{
    // Three words are still kept whole; the first two are dropped from four words on.
    EXPECT_EQ(Card::statusDetail(QStringLiteral("one two three")), QStringLiteral("one two three"));
    EXPECT_EQ(Card::statusDetail(QStringLiteral("one two three four")), QStringLiteral("three four"));
    // The double space yields an empty part, so this counts as four parts, "a", "", "b" and "c",
    // and loses the first two. Splitting on runs of spaces would leave three parts and return the
    // whole text.
    EXPECT_EQ(Card::statusDetail(QStringLiteral("a  b c")), QStringLiteral("b c"));
    // The comparison key is lower case and loses spaces, percent sign, comma, full stop and the
    // emoji, but keeps the colon.
    EXPECT_EQ(
        Card::normalizedForComparison(QStringLiteral("Target: 80%, ⚡️ done.")), QStringLiteral("target:80done"));
}

// A record whose only active entry lies `ahead` seconds from now (rounded down to the minute).
SettingsStruct scheduleAhead(double ahead, int topup, Date& when)
{
    const Calendar calendar = Calendar::current();
    const Date target = Clock::now().addingTimeInterval(ahead);
    const auto c = calendar.components(target);
    // Dropping the seconds can put `when` up to a minute before the requested offset. Tests
    // therefore compare with `when`, not with the `ahead` they passed in.
    when = calendar.date(calendar.localDate(target), c.hour, c.minute, 0);
    SettingsStruct record;
    ScheduleTimeStruct entry;
    entry.active = true;
    entry.hour = c.hour;
    entry.minute = c.minute;
    entry.topupLevel = topup;
    record.weekScheduleArray = std::vector<std::vector<ScheduleTimeStruct>>(7);
    // The outer vector is indexed by weekday. The day is taken from the target rather than from
    // now, because the offset may cross midnight.
    record.weekScheduleArray[static_cast<std::size_t>(calendar.weekday(target))] = {entry};
    // This buffer, in seconds, is taken off the countdown together with the charge estimate.
    record.schedulerEstimationBuffer = 300;
    return record;
}

TEST_F(ChargingStatusTest, CountdownAndSlides)
{
    Date when;
    StatusCardInputs in = plugged();
    in.record = scheduleAhead(9000, 90, when);
    in.hasEngine = true;
    in.phase = Phase::maintainAtBase;
    in.currentSoC = 60;
    // The stub answers 1800 just for the pair 60 to 90. It thereby checks that the estimate is
    // asked from the current level to the entry's top-up level; other arguments would give 0 and
    // leave the countdown 1800 seconds too long.
    in.estimatedSecondsToCharge = [](int from, int to) { return from == 60 && to == 90 ? 1800 : 0; };

    const auto next = Card::nextScheduledTopUp(in.record, in.now);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->topupLevel, 90);
    EXPECT_EQ(next->date, when);
    const auto secs = static_cast<long long>(when.timeIntervalSince(in.now));
    // With `when` exactly 9000 seconds ahead this is 9000 - 1800 - 300 = 6900. The real figure is
    // lower by the seconds that were rounded away, so it is computed from `when`.
    EXPECT_EQ(Card::topUpCountdownSeconds(in), secs - 1800 - 300);
    EXPECT_TRUE(Card::showsSlides(in));

    // Once the top-up itself runs there is nothing left to count down to, so the slides go away
    // although the schedule is unchanged.
    in.phase = Phase::chargeToTopup;
    EXPECT_FALSE(Card::showsSlides(in));
    in.phase = Phase::maintainAtBase;
    in.hasEngine = false;
    EXPECT_FALSE(Card::topUpCountdownSeconds(in));

    // The estimate and buffer eat the time: no countdown.
    in.hasEngine = true;
    // The entry is at most 9000 seconds away, so 9000 of estimate plus 300 of buffer leaves a
    // negative rest. The result is empty, not a negative or zero countdown.
    in.estimatedSecondsToCharge = [](int, int) { return 9000; };
    EXPECT_FALSE(Card::topUpCountdownSeconds(in));

    // 6900 seconds is 1 hour 55 minutes. Seconds are cut off, not rounded, so 59 shows 00:00, and
    // hours run past 99 without wrapping.
    EXPECT_EQ(Card::countdownText(6900), QStringLiteral("Top-up starts in 01:55"));
    EXPECT_EQ(Card::countdownText(59), QStringLiteral("Top-up starts in 00:00"));
    EXPECT_EQ(Card::countdownText(100 * 3600 + 60), QStringLiteral("Top-up starts in 100:01"));
}

TEST_F(ChargingStatusTest, PastEntryIsFoundAWeekLaterAndInvalidTimesAreSkipped)
{
    Date when;
    // The entry lies an hour in the past, so its next occurrence is the same weekday and time next
    // week.
    SettingsStruct record = scheduleAhead(-3600, 80, when);
    const auto next = Card::nextScheduledTopUp(record, Clock::now());
    ASSERT_TRUE(next);
    // The expected date is built by adding calendar days, not a fixed number of seconds, because
    // the entry is stored as a weekday with an hour and minute.
    EXPECT_EQ(next->date, Calendar::current().dateByAddingDays(7, when));

    // Hour 24 is outside 0 to 23. The sweep over all days reaches the single entry without knowing
    // its weekday, and with that entry skipped no top-up is left to find.
    for (auto& day : record.weekScheduleArray)
        for (auto& entry : day)
            entry.hour = 24;
    EXPECT_FALSE(Card::nextScheduledTopUp(record, Clock::now()));
}

TEST_F(ChargingStatusTest, TapGoesToSchedulerOnlyForSchedulerStatesWithSchedulerEnabled)
{
    SettingsStruct record;
    record.chargingSchedulerEnabled = true;
    StatusCardInputs in = plugged();
    in.record = record;
    in.hasEngine = true;
    in.phase = Phase::chargeToTopup;
    in.topupLevel = 90;
    in.reason = Reason::targetSocReached;
    const QString readyText = QStringLiteral("Paused\nTarget Reached: 90%");
    // A precondition for the rest of the test: the tap decision below is only meaningful if these
    // inputs really give a scheduler title.
    ASSERT_EQ(Card::statusDisplay(readyText, in).title, QStringLiteral("Top-Up Ready - 90%"));

    NotificationRecorder tabs(Notifications::switchTabBarIndex);
    ChargingStatusModel model;
    model.handleTap(readyText, in);
    ASSERT_EQ(tabs.posts.size(), 1u);
    EXPECT_EQ(tabs.posts[0].get<int>(QStringLiteral("index")), 4);
    EXPECT_FALSE(model.showingHistory.get());

    // With the same text and title, the setting alone sends the tap to the history. The tab count
    // stays at 1 because nothing further is posted.
    in.record->chargingSchedulerEnabled = false;
    model.handleTap(readyText, in);
    EXPECT_EQ(tabs.posts.size(), 1u);
    EXPECT_TRUE(model.showingHistory.get());

    // "Charging Paused" is no scheduler state, whatever the setting.
    in.record->chargingSchedulerEnabled = true;
    in.reason = Reason::expectedPause;
    EXPECT_FALSE(Card::tapOpensScheduler(readyText, in));
    // The reason is put back to targetSocReached, so the missing record is the one cause left for
    // the refusal.
    in.record.reset();
    in.reason = Reason::targetSocReached;
    EXPECT_FALSE(Card::tapOpensScheduler(readyText, in));
}

TEST_F(ChargingStatusTest, SlidesRotateEveryThreeSecondsAndRefreshEveryMinute)
{
    ChargingStatusModel model;
    int refreshes = 0;
    auto sub = model.refreshTrigger.subscribe([&](bool) { ++refreshes; });
    model.startSlideRotation();
    // Stopping just short of three seconds proves that the change comes at 3.0 and not earlier.
    advance(2.9);
    EXPECT_EQ(model.currentSlide.get(), 0);
    advance(0.1);
    EXPECT_EQ(model.currentSlide.get(), 1);
    advance(3);
    // There are two slides, so the second step wraps from 1 back to 0.
    EXPECT_EQ(model.currentSlide.get(), 0);
    // Slide 1 is selected by hand before the rotation stops. The 9 seconds that follow would hold
    // three steps, an odd number, so a timer still running would end on slide 0 and be noticed.
    model.advanceSlide();
    model.stopSlideRotation();
    advance(9);
    EXPECT_EQ(model.currentSlide.get(), 1);
    EXPECT_EQ(refreshes, 1); // the replay on subscribing
    // 2.9 + 0.1 + 3 + 9 + 45 makes 60 seconds since the model was created. The refresh arrives
    // although the rotation was stopped, so the two timers are independent.
    advance(45);
    EXPECT_EQ(refreshes, 2);
}

} // namespace
} // namespace voltaro::test
