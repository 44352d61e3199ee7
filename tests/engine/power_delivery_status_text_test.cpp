/*
 * Checks the exact status text the engine shows for a power state, a charge limit and the reason
 * of the last power change. Each check stores the reason on the engine, refreshes the user
 * interface and reads back the resulting text. The wording also depends on the scheduler's phase,
 * estimate and next entry, on whether the host battery is charging, and on the buffered-discharge
 * setting, so the tests set these before asking for the text.
 */
#include "engine/power_delivery/charging_status_text.h"
#include "power_delivery_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

using Reason = ControlEngine::PowerChangeReason;
using Phase = EngineScheduler::SchedulerPhase;

class StatusTextTest : public PowerDeliveryTest {
public:
    StatusTextTest()
    {
        editDevice([](SettingsStruct& r) {
            // With the scheduler off, no schedule line is appended to the paused texts. The
            // allowed drop of 3 is what the buffered-discharge test subtracts from its limit.
            r.chargingSchedulerEnabled = false;
            r.allowedChargeDrop = 3;
        });
        runningEngine();
        engine->lastDesiredChargingState.set(true);
    }
    QString text(PowerState state, int limit, Reason reason = Reason::unknown)
    {
        engine->lastPowerChangeReason.set(reason);
        engine->updateUserInterface(state, limit);
        return statusText().value_or(QStringLiteral("<none>"));
    }
    // Today's list holds an entry; the next schedule lies `seconds` ahead.
    void scheduleAhead(double seconds, bool pending = false)
    {
        editDevice([](SettingsStruct& r) {
            r.chargingSchedulerEnabled = true;
            // Filling every day of the week makes the result independent of the day on which the
            // test runs.
            for (auto& day : r.weekScheduleArray)
                day = {ScheduleTimeStruct {}};
        });
        driveScheduler();
        ScheduleInfo next;
        next.schedule.hour = 7;
        next.schedule.minute = 30;
        next.schedule.baseLevel = 60;
        next.schedule.topupLevel = 90;
        // The cast drops fractions, so an entry half a second ahead is stored as 0.
        next.timeUntil = static_cast<std::int64_t>(seconds);
        scheduler->next = next;
        scheduler->pending = pending;
    }
};

TEST_F(StatusTextTest, PausedReasonLines)
{
    struct Case {
        Reason reason;
        const char* line;
    };
    // The state and the limit stay the same for all rows, so only the reason changes the line. The
    // limit of 80 appears only in the target-reached text.
    for (const Case& c : {
             Case {Reason::unknown, "Paused\nUnknown"},
             Case {Reason::targetSocReached, "Paused\nTarget Reached: 80%⚡"},
             Case {Reason::schedulerTriggered, "Paused\nSchedule"},
             Case {Reason::temperatureProtection, "Paused\nTemperature Protection"},
             Case {Reason::manualUserAction, "Paused\nManual"},
             Case {Reason::expectedPause, "Paused\nExpected"},
             Case {Reason::potentialUnplug, "Paused\nPotential Unplug"},
             Case {Reason::schedulerBaseLevel, "Paused\nCharging to Base Level"},
             Case {Reason::schedulerBaseLevelReached, "Paused\nBase Level Reached"},
             Case {Reason::schedulerBaseLevelMaintained, "Paused\nMaintaining Base Level"},
             Case {Reason::schedulerMicroCharging, "Paused\nKeep-Alive Session (30s)"},
         })
        EXPECT_EQ(text(PowerState::discharging, 80, c.reason), QString::fromUtf8(c.line));
    engine->lastPowerChangeReason.set(Reason::schedulerMicroCharging);
    // The bare reason text differs from the status line: it leaves out the "(30s)" of the
    // keep-alive session, and an unknown reason gives an empty string instead of "Unknown".
    EXPECT_EQ(engine->powerChangeReasonText(), QStringLiteral("Keep-Alive Session"));
    engine->lastPowerChangeReason.set(Reason::unknown);
    EXPECT_TRUE(engine->powerChangeReasonText().isEmpty());

    driveScheduler();
    // While the scheduler maintains the base level, a reached target is worded as base
    // enforcement, and the limit passed in, here 50, is shown as that base.
    scheduler->phase = Phase::maintainAtBase;
    EXPECT_EQ(text(PowerState::discharging, 50, Reason::targetSocReached),
        QStringLiteral("Paused\nScheduler Base Enforcement: 50%⚡"));
}

TEST_F(StatusTextTest, ChargingWaitingAndPoweringTexts)
{
    makeLaptopDongle();
    battery->hostBatteryCharging = true;
    driveScheduler();
    scheduler->estimate = 5400;
    // The expected finish time comes from the test clock plus the 5400 s estimate, in local time,
    // so the check holds in any time zone. With an estimate of 0 the "by" part disappears.
    const QString by
        = Clock::now().addingTimeInterval(5400).toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(text(PowerState::charging, 80), QStringLiteral("Charging (→80% by %1)").arg(by));
    scheduler->estimate = 0;
    EXPECT_EQ(text(PowerState::charging, 80), QStringLiteral("Charging (→80%)"));

    // When the host battery is not charging, the same charging state is shown as powering the
    // laptop. The reading of 18.4 appears as whole watts.
    battery->hostBatteryCharging = false;
    commands->updateDesktopChargingCard(*engine, QStringLiteral("18.4"));
    EXPECT_EQ(text(PowerState::charging, 80), QStringLiteral("Powering laptop\n18 W from Voltaro · Target 80%"));
    // The reason chooses between the base wording and the plain target wording; the percentage is
    // the limit passed in, not the battery level.
    EXPECT_EQ(text(PowerState::waitingForChange, 50, Reason::schedulerBaseLevelReached),
        QStringLiteral("⚡ Base Target Reached: 50% ⚡"));
    EXPECT_EQ(
        text(PowerState::waitingForChange, 80, Reason::targetSocReached), QStringLiteral("⚡ Target Reached: 80% ⚡"));
}

TEST_F(StatusTextTest, SchedulerLine)
{
    struct Case {
        double ahead;
        const char* suffix; // appended to "Paused\nManual"
    };
    // Leftover seconds are dropped: 7500 s gives 2h 5m and 3599 s gives 59m. Eight hours (28800 s)
    // is the last distance that is shown, and one second more hides the line. The 0.5 row is
    // stored as 0 and hides it too.
    for (const Case& c : {
             Case {2 * 3600 + 5 * 60, "\nScheduled charge: starts in 2h 5m"},
             Case {3600, "\nScheduled charge: starts in 1h 0m"},
             Case {3599, "\nScheduled charge: starts in 59m"},
             Case {28800, "\nScheduled charge: starts in 8h 0m"},
             Case {28801, ""},
             Case {0.5, ""},
         }) {
        scheduleAhead(c.ahead);
        EXPECT_EQ(text(PowerState::discharging, 80, Reason::manualUserAction),
            QStringLiteral("Paused\nManual") + QString::fromUtf8(c.suffix))
            << c.ahead;
    }
    // Pending: starts when charging to the base level must start.
    battery->level = 40;
    // The top-up threshold is taken off the time to the schedule: 7200 − 1800 = 5400 s, shown as
    // 1h 30m. The 60% is the entry's base level, which the battery at 40% has yet to reach.
    scheduleAhead(7200, true);
    scheduler->topUpThreshold = 1800;
    EXPECT_EQ(text(PowerState::discharging, 80, Reason::manualUserAction),
        QStringLiteral("Paused\nManual\nScheduled charge: starts in 1h 30m to base 60%"));
    // Only today's list counts.
    editDevice([](SettingsStruct& r) {
        // The scheduler still holds its next entry here, so the empty day lists alone make the
        // line disappear.
        for (auto& day : r.weekScheduleArray)
            day.clear();
    });
    EXPECT_EQ(text(PowerState::discharging, 80, Reason::manualUserAction), QStringLiteral("Paused\nManual"));
}

TEST_F(StatusTextTest, BufferedDischargeReplacesThePauseTextExceptForTemperatureAndManual)
{
    // The resume point is the limit less the allowed drop, 80 − 3 = 77, and the battery at 76%
    // lies just below it. A pause for temperature or by hand keeps its own text even with this
    // setting on.
    editDevice([](SettingsStruct& r) { r.bufferedDischargeWhilePaused = true; });
    battery->level = 76;
    EXPECT_EQ(text(PowerState::discharging, 80, Reason::targetSocReached),
        QStringLiteral("Buffered discharge\nTarget Reached: 77% (80% − 3%)"));
    EXPECT_EQ(text(PowerState::discharging, 80, Reason::temperatureProtection),
        QStringLiteral("Paused\nTemperature Protection"));
    EXPECT_EQ(text(PowerState::discharging, 80, Reason::manualUserAction), QStringLiteral("Paused\nManual"));
}

} // namespace
} // namespace voltaro::test::core
