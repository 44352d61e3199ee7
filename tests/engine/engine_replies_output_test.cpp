/*
 * Checks how replies about the output (PIO2), the delivery level (PDMO) and the timer mode (PWMT)
 * change the engine's state and which follow-up they start. Each test prepares battery level,
 * settings and the last command, sends one or more replies, and reads the recorded services,
 * console or log. For PDMO the outcome is one of three: a watch is started, a running one is
 * stopped as no power is expected, or things are left alone. A repeated level is no transition, so
 * tests that send the same level twice must clear the known one in between.
 */
#include "engine_replies_fixture.h"

#include "engine/services/power_delivery_services.h"
#include "engine/supervision/desktop_output_hold_restore.h"
#include "platform/runtime/clock.h"

#include <gtest/gtest.h>

namespace voltaro::test::replies {
namespace {

class OutputRepliesTest : public ReplyEngineTest {
protected:
    // The last output command went out `secondsAgo` before now.
    void powerOnSent(double secondsAgo)
    {
        // Command and time belong together: a power-on counts as recent through its age, and these
        // two fields are what that is judged by.
        engine->lastSentPIOCommand = QString(dongle::kPIO21);
        engine->lastCommandTime = Clock::now().addingTimeInterval(-secondsAgo);
    }
};

TEST_F(OutputRepliesTest, OutputStateReports)
{
    struct Case {
        std::optional<QString> payload;
        bool reported;
        std::optional<bool> output;
    };
    // FLASH and ERR are reports whose output state is unknown, so an entry without a value is
    // expected. An unknown word or a missing payload is no report and leaves the list empty.
    // Surrounding white space, as in " 1\n", does not matter.
    const Case cases[] = {
        {QStringLiteral("0"), true, false},
        {QStringLiteral(" 1\n"), true, true},
        {QStringLiteral("FLASH"), true, std::nullopt},
        {QStringLiteral("ERR"), true, std::nullopt},
        {QStringLiteral("maybe"), false, std::nullopt},
        {std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.value_or(QStringLiteral("<nil>")).toStdString());
        services->outputReports.clear();
        reply("PIO2", c.payload);
        // Has to be an ASSERT: it leaves the test on a wrong count, before the element access
        // below could read from an empty list.
        ASSERT_EQ(services->outputReports.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(services->outputReports[0], c.output);
        }
    }
    // Not the laptop dongle: its laptop fields stay as they were.
    EXPECT_FALSE(engine->laptopVBUSOn);
}

TEST_F(OutputRepliesTest, LaptopOutputState)
{
    makeLaptopDongle();
    struct Case {
        std::optional<QString> payload;
        std::optional<bool> vbusBefore, vbusAfter;
        bool cutTransmittedAfter;
    };
    const Case cases[] = {
        {QStringLiteral("0"), true, false, true},
        {QStringLiteral("1"), false, true, true},
        {QStringLiteral("FLASH"), true, std::nullopt, true},
        // The cut the ramp believed written did not take.
        {QStringLiteral("ERR"), true, true, false},
        {std::nullopt, true, true, true},
        {QStringLiteral("junk"), false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.value_or(QStringLiteral("<nil>")).toStdString());
        engine->laptopVBUSOn = c.vbusBefore;
        // Set anew for each row, because any PIO2 reply settles the pending cut, even one with no
        // payload or an unreadable one.
        engine->laptopCutPending = true;
        // Starts as true so that a change can be seen: ERR alone clears it, and leaves the
        // output's last known state as it was.
        engine->desktopPDRampCutTransmitted = true;
        reply("PIO2", c.payload);
        EXPECT_EQ(engine->laptopVBUSOn, c.vbusAfter);
        EXPECT_EQ(engine->desktopPDRampCutTransmitted, c.cutTransmittedAfter);
        EXPECT_FALSE(engine->laptopCutPending);
    }
}

TEST_F(OutputRepliesTest, PowerDeliveryLevelParse)
{
    // A trailing space makes the payload unreadable and the level stays unknown, while the
    // trailing line break further down is accepted.
    reply("PDMO", "2 ");
    EXPECT_FALSE(engine->currentPdmoState);
    EXPECT_TRUE(
        console.lines().contains(QStringLiteral("ControlEngine: Failed to parse PDMO value from payload: '2 '")));
    reply("PDMO", "2\n");
    EXPECT_EQ(engine->currentPdmoState, 2);
    console.clear();
    reply("PDMO", "2");
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("ControlEngine: PDMO state unchanged (2) - not starting a new power outcome watcher")));
    // The step from unknown to 2 was a transition, but with no power-on on record no charging was
    // expected; the repeat was no transition.
    EXPECT_TRUE(services->outcomeWatches.isEmpty());
}

TEST_F(OutputRepliesTest, LowLevelArmsTheWatchOnlyAfterARecentPowerOn)
{
    battery->level = 50; // below the default limit of 90
    powerOnSent(29);
    reply("PDMO", "1");
    EXPECT_EQ(services->outcomeWatches, QStringList {QStringLiteral("pdmo1")});

    // Without this the second reply would repeat level 1 and count as unchanged, so neither the
    // watch nor the stop would be reached.
    engine->currentPdmoState = std::nullopt;
    // The window is open below 30 seconds: an age of 29 arms the watch, exactly 30 does not,
    // although 50% is still below the limit.
    powerOnSent(30);
    reply("PDMO", "1");
    EXPECT_EQ(services->outcomeWatches.size(), 1);
    EXPECT_EQ(services->noPowerExpectedStops, 1);
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("ControlEngine: OK+PDMO:1 transition with no power expected (recent PIO21: false, below "
                       "target: true, buffered discharge: false) - no monitoring needed")));
}

TEST_F(OutputRepliesTest, LowLevelOnPausedLaptopNeverExpectsPower)
{
    makeLaptopDongle();
    // Battery level and a power-on one second ago would arm the watch on a plain dongle; the
    // deliberate pause on a laptop dongle overrides both.
    engine->chargingIntentionallyPaused = true;
    powerOnSent(1);
    reply("PDMO", "1");
    EXPECT_TRUE(services->outcomeWatches.isEmpty());
    EXPECT_EQ(services->noPowerExpectedStops, 1);
}

TEST_F(OutputRepliesTest, LowLevelDuringBufferedDischargeAtTargetKeepsTheWatch)
{
    modifyRecord([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = true; });
    // At 95% against a limit of 90%, low power is the wanted state, so the reply neither starts a
    // watch nor stops one.
    battery->level = 95;
    engine->wasPausedWithPDMO1 = true;
    reply("PDMO", "1");
    EXPECT_TRUE(services->outcomeWatches.isEmpty());
    EXPECT_EQ(services->noPowerExpectedStops, 0);
    EXPECT_TRUE(console.lines().contains(QStringLiteral(
        "ControlEngine: OK+PDMO:1 transition for buffered discharge (SoC: 95%, limit: 90%) - maintaining idle state")));
}

TEST_F(OutputRepliesTest, FullLevelArmsTheWatchWhenChargingIsExpected)
{
    scheduler->active = true;
    // The active scheduler's 90 replaces the record's limit of 80. At 85% the battery is above the
    // one and below the other, so the watch is armed only if the scheduler's limit is used.
    scheduler->topup = 90;
    modifyRecord([](SettingsStruct& s) { s.chargeLimit = 80; });
    battery->level = 85;
    powerOnSent(2);
    reply("PDMO", "2");
    EXPECT_EQ(services->outcomeWatches, QStringList {QStringLiteral("pdmo2")});
    EXPECT_TRUE(console.lines().contains(QStringLiteral(
        "ControlEngine: OK+PDMO:2 response received with charging expected (SoC: 85%, limit: scheduler(90%))")));
}

TEST_F(OutputRepliesTest, FullLevelDuringHoldRestoreNeverArmsTheWatch)
{
    // Level 50 and a power-on two seconds ago would otherwise arm the watch. While the hold
    // restore is present, that power-on does not count as a charging command, as the expected
    // reason shows.
    engine->desktopBufferedHoldRestore = std::make_shared<DesktopBufferedHoldRestore>([] { return true; });
    battery->level = 50;
    powerOnSent(2);
    reply("PDMO", "2");
    EXPECT_TRUE(services->outcomeWatches.isEmpty());
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("ControlEngine: OK+PDMO:2 response received but no charging expected (SoC: 50%, limit: "
                       "manual(90%), reason: no recent charging command) - no monitoring needed")));
}

// Answers "not overdue" until told otherwise.
class OverdueSwitch final : public NeutralPowerDelivery {
public:
    bool overdue = false;
    bool isLaptopFailsafeOverdue(ControlEngine&) override { return overdue; }
};

TEST_F(OutputRepliesTest, TimerModeReplyThatMakesTheFailsafeOverdueTakesAChargeDecision)
{
    auto switcher = std::make_shared<OverdueSwitch>();
    context_.context().set<PowerDeliveryServices>(switcher);
    engine->wasPausedWithPDMO1 = true;

    reply("PWMT", "1");
    EXPECT_FALSE(log.contains(QStringLiteral("bufferedDischargeModeChanged")));

    // Overdue after the reply only: the reply itself changed the verdict.
    engine->laptopActiveFailsafe.reset();
    struct Flip final : NeutralPowerDelivery {
        // The first query answers false and later ones true (0 > 0, then 1 > 0), so a decision
        // follows only if the handler asks both before and after it applies the reply.
        int calls = 0;
        bool isLaptopFailsafeOverdue(ControlEngine&) override { return calls++ > 0; }
    };
    context_.context().set<PowerDeliveryServices>(std::make_shared<Flip>());
    reply("PWMT", "1");
    EXPECT_TRUE(log.contains(QStringLiteral("bufferedDischargeModeChanged")));

    // Already overdue before: no new decision.
    log.clear();
    // Overdue from the start means the verdict is the same before and after the reply. The log was
    // emptied first, as the line from the previous step would still be found.
    switcher->overdue = true;
    context_.context().set<PowerDeliveryServices>(switcher);
    reply("PWMT", "1");
    EXPECT_FALSE(log.contains(QStringLiteral("bufferedDischargeModeChanged")));
}

} // namespace
} // namespace voltaro::test::replies
