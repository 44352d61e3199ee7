/*
 * Checks the texts, colours and decision rules behind the control screen's summaries, notices and
 * popups by calling them as plain functions and value objects, so no widget is built here. The
 * scheduler summary tests share a fixture with a fixed current time and with a record, link and
 * status that agree with one another. A test alters one part of that matching set and looks at how
 * the answer changes. Where a rule has a limit, the cases sit on the limit and just past it, so
 * moving a limit by one step makes a test fail.
 */
#include "platform/format/calendar.h"
#include "ui/control/notices/hardware_limiter_status_look.h"
#include "ui/control/notices/scheduler_notice_texts.h"
#include "ui/control/notices/swipe_dismiss_tracker.h"
#include "ui/control/popups/capability_popup_content.h"
#include "ui/control/popups/voltage_watcher_model.h"
#include "ui/control/summaries/desktop_summary_texts.h"

#include <QLocale>
#include <QTime>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

using FleetCounts = FleetSummary::Counts;

TEST(DesktopSummaryTexts, FleetLine)
{
    // Counts are passed although nothing is linked, to show that the link state wins over counts
    // that may be left over.
    EXPECT_EQ(DesktopSummary::fleetDetailText(false, FleetCounts {3, 1, 0, 2}), "Not linked · Open Fleet");
    EXPECT_EQ(DesktopSummary::fleetDetailText(true, std::nullopt), "Linked · Open dashboard");
    // The 5 in third place must not turn up in the line, which shows the first, second and fourth
    // numbers.
    EXPECT_EQ(DesktopSummary::fleetDetailText(true, FleetCounts {3, 1, 5, 2}), "3 devices · 1 charging · 2 offline");
    // Only a count of 1 takes the singular; the zero case below goes back to "devices".
    EXPECT_EQ(DesktopSummary::fleetDetailText(true, FleetCounts {1, 1, 0, 0}), "1 device · 1 charging · 0 offline");
    EXPECT_EQ(DesktopSummary::fleetDetailText(true, FleetCounts {0, 0, 0, 0}), "0 devices · 0 charging · 0 offline");
}

TEST(DesktopSummaryTexts, BecomingActiveRefreshesTheFleetAtMostOnceAMinute)
{
    // Times are in seconds. The unlinked call at 0 does not start the minute, or the call at 10
    // would be refused. The minute runs from the last accepted refresh: 70 passes because it is
    // exactly 60 after 10, although it is only 30 after the refused call at 40.
    FleetRefreshPolicy policy;
    EXPECT_EQ(policy.onBecameActive(false, 0), std::nullopt);
    EXPECT_EQ(policy.onBecameActive(true, 10), std::optional<bool>(true));
    EXPECT_EQ(policy.onBecameActive(true, 40), std::nullopt); // an Alt-Tab half a minute later
    EXPECT_EQ(policy.onBecameActive(true, 70), std::optional<bool>(true));
    // No time is passed here, so the refresh accepted at 70 does not hold this one back.
    EXPECT_EQ(policy.onWillEnterForeground(true), std::optional<bool>(true));
    EXPECT_EQ(policy.onLinkChanged(), std::optional<bool>(false)); // even while not linked
    EXPECT_EQ(policy.onShown(false), std::nullopt);
}

// Supplies a fixed "now" and builders whose results fit together: record, link and status all
// carry the same device, and link and status also share generation 4 and engine serial 9. Change
// these numbers in both builders or in neither, since a status that does not match its link is not
// treated as live.
class SchedulerSummaryTest : public ::testing::Test {
protected:
    // Monday 14 December 2026, 07:30 local time.
    const Calendar calendar = Calendar::current();
    const Date monday = calendar.date(QDate(2026, 12, 14), 7, 30);
    const QUuid device = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-A1B2C3D4E5F6}"));

    // The day is used directly as an index into the week array, so it must lie within it. Index 1
    // is Monday and 2 is Tuesday, as the expected texts show. A day that is named twice gets both
    // entries, in the order given.
    SettingsStruct record(std::vector<std::pair<int, ScheduleTimeStruct>> entries = {})
    {
        SettingsStruct s;
        s.chargingSchedulerEnabled = true;
        s.deviceAddress = device;
        for (auto& [day, entry] : entries)
            s.weekScheduleArray[std::size_t(day)].push_back(entry);
        return s;
    }
    // The time as the locale writes it (the tests run in the C locale).
    static QString at(const char* day, int hour, int minute, int topup)
    {
        // The seconds are cut from the locale's own format, so the expected text follows the
        // locale in force. In the C locale at("Tue", 7, 30, 90) gives "Tue 07:30 · 90%".
        return QString::fromLatin1(day) + QLatin1Char(' ')
            + QLocale().toString(
                QTime(hour, minute), QLocale().timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss")))
            + QStringLiteral(" · ") + QString::number(topup) + QLatin1Char('%');
    }
    static ScheduleTimeStruct entry(int hour, int minute, int topup, bool active = true)
    {
        ScheduleTimeStruct e;
        e.hour = hour;
        e.minute = minute;
        e.topupLevel = topup;
        e.active = active;
        return e;
    }
    DesktopSummary::LiveLink liveLink() const
    {
        DesktopSummary::LiveLink link;
        link.peripheralConnected = true;
        link.peripheralID = device;
        link.connectionGeneration = 4;
        link.engineSerial = 9;
        return link;
    }
    // The default phase matters once the start has been reached or is absent, because the text
    // then comes from the phase.
    SchedulerSummaryStatus status(std::optional<Date> start, QString phase = QStringLiteral("chargeToTopup")) const
    {
        // Filled by position: engine serial 9, the device and generation 4 have to equal the
        // values in liveLink().
        return SchedulerSummaryStatus {9, device, 4, phase, start};
    }
};

// The rejected entries are placed on Monday. 9:00 would still lie ahead of 07:30, so only its
// inactive flag rules it out, and 24 is one past the last valid hour. In the two-candidate case
// the later day is listed first, so taking the first entry found would give the wrong answer.
TEST_F(SchedulerSummaryTest, NextTopUpSkipsInactiveAndImpossibleEntriesAndTakesTheEarliest)
{
    const QString live = QStringLiteral("Enabled");
    // No record and a disabled record read differently, and in both cases the live text "Enabled"
    // is left out.
    EXPECT_EQ(DesktopSummary::schedulerDetailText(std::nullopt, live, monday), "Schedule unavailable");
    auto disabled = record();
    disabled.chargingSchedulerEnabled = false;
    EXPECT_EQ(DesktopSummary::schedulerDetailText(disabled, live, monday), "Disabled · Open Schedule");

    EXPECT_EQ(DesktopSummary::schedulerDetailText(record({{2, entry(7, 30, 90)}}), live, monday),
        "Enabled · " + at("Tue", 7, 30, 90));
    // An entry earlier today is next week's.
    const auto earlier = DesktopSummary::nextTopUp(record({{1, entry(7, 0, 85)}}), monday);
    ASSERT_TRUE(earlier);
    // Now is 07:30, so Monday 7:00 has passed by half an hour and the next occurrence is Monday
    // the 21st at 7:00.
    EXPECT_EQ(earlier->at, calendar.dateByAddingDays(7, calendar.date(QDate(2026, 12, 14), 7, 0)));
    // Inactive, or an hour that does not exist, is never next.
    for (const auto& e : {entry(9, 0, 90, false), entry(24, 0, 90)})
        EXPECT_EQ(
            DesktopSummary::schedulerDetailText(record({{1, e}}), live, monday), "Enabled · No upcoming schedule");
    // Of two candidates the earlier wins, across days.
    EXPECT_EQ(DesktopSummary::schedulerDetailText(record({{3, entry(6, 0, 70)}, {2, entry(23, 0, 95)}}), live, monday),
        "Enabled · " + at("Tue", 23, 0, 95));

    auto paused = record({{2, entry(7, 30, 90)}});
    // A pause that ends only 60 seconds from now is enough: "Paused" replaces the live text, while
    // the next top-up stays in the line.
    paused.schedulerPauseUntil = monday.addingTimeInterval(60);
    EXPECT_EQ(DesktopSummary::schedulerDetailText(paused, QStringLiteral("Charging to target"), monday),
        "Paused · " + at("Tue", 7, 30, 90));
}

TEST_F(SchedulerSummaryTest, TheTimeHasNoSecondsEvenWhereTheLocalesShortFormatCarriesThem)
{
    // The default locale belongs to the whole process, so it is kept here and put back before the
    // comparison; otherwise later tests would format their times differently.
    const QLocale before;
    QLocale::setDefault(QLocale::c()); // its short time format is "HH:mm:ss"
    const QString text
        = DesktopSummary::schedulerDetailText(record({{2, entry(7, 30, 90)}}), QStringLiteral("Enabled"), monday);
    QLocale::setDefault(before);
    EXPECT_EQ(text, QStringLiteral("Enabled · Tue 07:30 · 90%"));
}

TEST_F(SchedulerSummaryTest, LiveStatusWaitsInWholeMinutesRoundedUp)
{
    // Any started minute counts as a whole one: 30 seconds give 1m, and 3901 seconds are 65
    // minutes and 1 second, hence 1h 6m. Exact minutes are not raised, so 59 * 60 stays at 59m.
    // From one hour on the minutes are written even when they are 0.
    const struct {
        double ahead;
        const char* text;
    } cases[] = {{30, "Waiting 1m"}, {59 * 60, "Waiting 59m"}, {61 * 60, "Waiting 1h 1m"}, {120 * 60, "Waiting 2h 0m"},
        {3600 + 301, "Waiting 1h 6m"}};
    for (const auto& c : cases)
        EXPECT_EQ(
            DesktopSummary::liveStatusText(status(monday.addingTimeInterval(c.ahead)), device, liveLink(), monday),
            c.text);
    // A start equal to now is no longer a wait, so the phase supplies the text.
    EXPECT_EQ(DesktopSummary::liveStatusText(status(monday), device, liveLink(), monday), "Charging to target");
    EXPECT_EQ(DesktopSummary::liveStatusText(status(std::nullopt, "overnight"), device, liveLink(), monday),
        "Overnight charging");
    // A manual override gets no wording of its own here and reads as plain "Enabled".
    EXPECT_EQ(
        DesktopSummary::liveStatusText(status(std::nullopt, "manualOverride"), device, liveLink(), monday), "Enabled");
}

TEST_F(SchedulerSummaryTest, StatusOfAnotherLinkOrEngineIsNeverLive)
{
    const auto s = status(std::nullopt, QStringLiteral("maintainAtBase"));
    // Shows first that the status is live while everything matches. Without this check the cases
    // below could all read "Enabled" for some unrelated reason.
    EXPECT_EQ(DesktopSummary::liveStatusText(s, device, liveLink(), monday), "Holding base charge");
    // Each change spoils one condition and leaves the others intact, for example generation 5
    // against the status's 4, or engine serial 10 against 9.
    std::vector<std::function<void(DesktopSummary::LiveLink&)>> breaks = {
        [](auto& l) { l.handshakePending = true; },
        [](auto& l) { l.isReconnecting = true; },
        [](auto& l) { l.peripheralConnected = false; },
        [](auto& l) { l.peripheralID = QUuid::createUuid(); },
        [](auto& l) { l.connectionGeneration = 5; },
        [](auto& l) { l.engineSerial = 10; },
        [](auto& l) { l.engineSerial.reset(); },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        // A fresh link for each pass keeps the changes from adding up, so a failing case number
        // points at one condition.
        auto link = liveLink();
        breaks[i](link);
        EXPECT_EQ(DesktopSummary::liveStatusText(s, device, link, monday), "Enabled") << "case " << i;
    }
    EXPECT_EQ(DesktopSummary::liveStatusText(s, std::nullopt, liveLink(), monday), "Enabled");
    EXPECT_EQ(DesktopSummary::liveStatusText(std::nullopt, device, liveLink(), monday), "Enabled");
}

TEST(SchedulerNoticeTexts, AccentAndTitle)
{
    // The limits belong to the nearer colour: 3600 is still purple and 7200 still yellow, one
    // second more moves to the next. Titles drop started minutes, so 3601 reads 1h 0m and 59 reads
    // 0m, whereas the live status text rounds up. While in progress the title ignores the seconds,
    // but the accent is still chosen from them.
    const struct {
        std::int64_t seconds;
        bool inProgress;
        const char* accent;
        const char* title;
    } cases[] = {
        {3600, false, "purple", "Top-up starts in 1h 0m"},
        {3601, false, "yellow", "Top-up starts in 1h 0m"},
        {7200, false, "yellow", "Top-up starts in 2h 0m"},
        {7201, false, "blue", "Top-up starts in 2h 0m"},
        {4800, false, "yellow", "Top-up starts in 1h 20m"},
        {3599, false, "purple", "Top-up starts in 59m"},
        {59, false, "purple", "Top-up starts in 0m"},
        {9000, true, "blue", "Top-up in progress"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SchedulerNoticeTexts::accentColorName(c.seconds), c.accent) << c.seconds;
        EXPECT_EQ(SchedulerNoticeTexts::titleText(c.seconds, c.inProgress), c.title) << c.seconds;
    }
}

TEST(SchedulerNoticeTexts, ShownOnlyBelowTheTopUpAndWhileTheLinkIsSettled)
{
    // The charge of 79 is one below the top-up level of 80, the closest value at which the notice
    // still shows.
    SchedulerNoticeTexts::Conditions c {true, 80, false, false, false, 79};
    EXPECT_TRUE(SchedulerNoticeTexts::isShown(c));
    // Works on a copy, so each expectation below differs from the shown state in one field only.
    auto at = [&](auto change) {
        auto copy = c;
        change(copy);
        return SchedulerNoticeTexts::isShown(copy);
    };
    EXPECT_FALSE(at([](auto& x) { x.currentSoC = 80; }));
    // A charge of -1 is below 80 as well, yet it hides the notice, so the comparison with the
    // top-up level is not enough by itself.
    EXPECT_FALSE(at([](auto& x) { x.currentSoC = -1; }));
    EXPECT_FALSE(at([](auto& x) { x.isReconnecting = true; }));
    EXPECT_FALSE(at([](auto& x) { x.handshakePending = true; }));
    EXPECT_FALSE(at([](auto& x) { x.dismissed = true; }));
    EXPECT_FALSE(at([](auto& x) { x.hasNotice = false; }));
}

TEST(SwipeDismissTracker, ThresholdsAndFade)
{
    SwipeDismissTracker short_;
    EXPECT_FALSE(short_.move(9, 0)); // below the drag distance: no swipe
    EXPECT_FALSE(short_.release(9));
    EXPECT_EQ(short_.translation(), 0);

    SwipeDismissTracker back;
    ASSERT_TRUE(back.move(60, 3));
    EXPECT_DOUBLE_EQ(back.translation(), 60);
    // At 60 the opacity has lost 0.3. At the same rate 150 would cost 0.75, but the far case below
    // still has 0.6, so the fade during a drag levels off.
    EXPECT_DOUBLE_EQ(back.opacity(), 0.7);
    EXPECT_FALSE(back.release(80)); // exactly 80 springs back
    EXPECT_EQ(back.translation(), 0);
    EXPECT_DOUBLE_EQ(back.opacity(), 1.0);

    SwipeDismissTracker far;
    far.move(-150, 0);
    EXPECT_DOUBLE_EQ(far.opacity(), 0.6);
    // The distance given to release decides, and it must exceed 80 in either direction: 80 sprang
    // back above, -81 dismisses. The content then goes to 300 on the side it was dragged to and
    // becomes fully transparent.
    EXPECT_TRUE(far.release(-81));
    EXPECT_EQ(far.translation(), -300);
    EXPECT_EQ(far.opacity(), 0);
    // A notice that is already dismissed answers false, which lets a caller run its dismissal step
    // a single time.
    EXPECT_FALSE(far.dismiss()); // once only
}

TEST(CapabilityPopupContent, TitlesAndModelsFollowTheFeature)
{
    using F = CapabilityPopupContent::Feature;
    const auto limiter = CapabilityPopupContent::forFeature(F::hardwareLimiter);
    EXPECT_EQ(limiter.headerTitle, "Hardware Limiter Not Available");
    EXPECT_EQ(limiter.largeTitle, "Hardware Limiter Not Supported");
    EXPECT_EQ(limiter.question, "Want hardware limiting?");
    // Stops the test on a wrong count, because models[2] and models[3] are read next.
    ASSERT_EQ(limiter.models.size(), 4u);
    EXPECT_EQ(limiter.models[2].name, "Voltaro A Lite");
    EXPECT_FALSE(limiter.models[3].isSupported);

    const auto power = CapabilityPopupContent::forFeature(F::powerMonitoring);
    EXPECT_EQ(power.largeTitle, "Power Monitoring Not Supported");
    // One model fewer than for the limiter: the Lite is listed there but must be absent here.
    ASSERT_EQ(power.models.size(), 3u);
    for (const auto& m : power.models)
        EXPECT_NE(m.name, "Voltaro A Lite");
    EXPECT_EQ(CapabilityPopupContent::shopURL().path(), "/voltaro-shop");
    EXPECT_TRUE(CapabilityPopupContent::shopURL().query().isEmpty());
}

TEST(VoltageWatcherModel, ColourIsJudgedOnTheUnroundedValueAndUpdatesNeedBothKeys)
{
    EXPECT_EQ(VoltageWatcherModel::voltageText(6.0), "6.0V");
    EXPECT_TRUE(VoltageWatcherModel::isSufficient(6.0));
    // 5.97 is written as 6.0V but stays below the inclusive limit of 6.0, so the same text can
    // come with either verdict. Judging the rounded text would lose that difference.
    EXPECT_EQ(VoltageWatcherModel::voltageText(5.97), "6.0V");
    EXPECT_FALSE(VoltageWatcherModel::isSufficient(5.97));
    EXPECT_FALSE(VoltageWatcherModel::isSufficient(0.0));

    VoltageWatcherModel model;
    UserInfo partial;
    partial.set(QStringLiteral("voltage"), 9.1);
    EXPECT_FALSE(model.applyUpdate(partial));
    // The remaining time must be stored as an integer: 12.0 is refused here, while 12 is accepted
    // below.
    partial.set(QStringLiteral("timeRemaining"), 12.0); // wrong type
    EXPECT_FALSE(model.applyUpdate(partial));
    // A refused update changes nothing, even though its voltage was valid by itself.
    EXPECT_EQ(model.currentVoltage, 0.0);
    UserInfo full;
    full.set(QStringLiteral("voltage"), 9.1);
    full.set(QStringLiteral("timeRemaining"), 12);
    EXPECT_TRUE(model.applyUpdate(full));
    EXPECT_EQ(model.currentVoltage, 9.1);
    EXPECT_EQ(model.timeRemaining, 12);
}

TEST(HardwareLimiterStatusLook, LookFollowsTheLimiterAndTheExtraLineIsNeverARepeat)
{
    const auto hw = HardwareLimiterStatusLook::forLimiter(true);
    EXPECT_EQ(hw.tint, "orange");
    EXPECT_EQ(hw.modeTag, "HW");
    EXPECT_TRUE(hw.shimmer);
    EXPECT_EQ(hw.detailLines.size(), 4);
    const auto sw = HardwareLimiterStatusLook::forLimiter(false);
    EXPECT_EQ(sw.tint, "purple");
    EXPECT_EQ(sw.badgeSymbol, "app.badge.checkmark.fill");
    EXPECT_FALSE(sw.shimmer);

    EXPECT_FALSE(HardwareLimiterStatusLook::showsExtraText({}, hw.title));
    // The text is longer than the title but still counts as repeating it. The same text under the
    // software title says something new and is shown.
    EXPECT_FALSE(HardwareLimiterStatusLook::showsExtraText("Status: Hardware Limiter Active now", hw.title));
    EXPECT_TRUE(HardwareLimiterStatusLook::showsExtraText("Status: Hardware Limiter Active now", sw.title));
}

} // namespace
} // namespace voltaro
