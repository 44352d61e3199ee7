/*
 * Runs the static DesktopOutputControl functions against a running engine on the laptop dongle,
 * from cutting the output at the charge limit to restoring a buffered hold and resuming power.
 * Commands wait in the fixture's link until writeAll, so a test can change the state between a
 * call and the write. The dongle's side is played by feeding reports into the command layer, and
 * time passes only through advance or explicit dates. Expectations read link->sent for what was
 * written and the engine's fields for what is still pending.
 */
#include "engine/power_delivery/desktop_output_control.h"
#include "power_delivery_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

class DesktopOutputControlTest : public PowerDeliveryTest {
public:
    // The device type is set before the engine is made, so the engine starts out on the laptop
    // dongle. runningEngine also empties the link, so each test begins with nothing queued or
    // written.
    DesktopOutputControlTest()
    {
        makeLaptopDongle();
        runningEngine();
    }
    void outputReport(std::optional<bool> on) { commands->noteOutputGateReport(*engine, on); }
    // Paused on the laptop dongle with buffered discharge while paused.
    void bufferedPause()
    {
        editDevice([](SettingsStruct& r) { r.bufferedDischargeWhilePaused = true; });
        engine->chargingIntentionallyPaused.set(true);
        engine->wasPausedWithPDMO1.set(true);
    }
    // A written cut of an output reported on, confirmed by an off report.
    void confirmedCut()
    {
        // The on report has to come first: a cut marked while the output is already reported off
        // never becomes pending, and the off report below would then confirm nothing.
        outputReport(true);
        DesktopOutputControl::markDesktopChargeLimitCutPending(*engine);
        outputReport(false);
    }
};

TEST_F(DesktopOutputControlTest, CutIsConfirmedOnlyByAnOffReportOfTheSameLinkInTime)
{
    // Written while the output is already reported off: never pending, never confirmed.
    outputReport(false);
    DesktopOutputControl::markDesktopChargeLimitCutPending(*engine);
    EXPECT_FALSE(engine->desktopChargeLimitCut.pending.has_value());
    EXPECT_FALSE(DesktopOutputControl::isDesktopChargeLimitCutConfirmed(*engine));

    outputReport(true);
    DesktopOutputControl::markDesktopChargeLimitCutPending(*engine);
    // The boundary is inclusive: an off report exactly 5.0 s after the cut still confirms it.
    advance(5.0);
    outputReport(false);
    EXPECT_TRUE(DesktopOutputControl::isDesktopChargeLimitCutConfirmed(*engine)) << "5.0 s after the cut still counts";

    // No time passes and no report arrives here, so the changed generation alone voids a cut that
    // was confirmed one line earlier.
    link->generation = 2; // a new link
    EXPECT_FALSE(DesktopOutputControl::isDesktopChargeLimitCutConfirmed(*engine));
}

TEST_F(DesktopOutputControlTest, FailsafeIsNeverOverdueWhileACutIsPending)
{
    auto& failsafe = engine->laptopActiveFailsafe;
    // Both settings are recorded as transmitted and as answered, and with VBUS on and external
    // power present, 40 s outlasts the 30 that was set, so the window reads as overdue.
    failsafe.recordTransmitted(QStringLiteral("AT+TMON30"), Clock::now());
    failsafe.recordTMONReply(30);
    failsafe.recordTransmitted(QStringLiteral("AT+PWMT1"), Clock::now());
    failsafe.recordPWMTReply(1);
    engine->laptopVBUSOn = true;
    battery->externalPower = true;
    advance(40.0);
    EXPECT_TRUE(DesktopOutputControl::isLaptopFailsafeOverdue(*engine));
    // The clock stands still between the two checks, so the pending cut is the only thing that can
    // flip the result.
    engine->laptopCutPending = true;
    EXPECT_FALSE(DesktopOutputControl::isLaptopFailsafeOverdue(*engine));
}

TEST_F(DesktopOutputControlTest, QueuedCutIsDroppedWhenItsReasonIsGone)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        bool written;
    };
    for (const Case& c : {
             Case {"unchanged", [] {}, true},
             Case {"new link", [this] { link->generation += 1; }, false},
             Case {"no longer paused", [this] { engine->chargingIntentionallyPaused.set(false); }, false},
             Case {"buffered discharge switched on",
                 [this] { editDevice([](SettingsStruct& r) { r.bufferedDischargeWhilePaused = true; }); }, false},
         }) {
        // Each row undoes what the previous one changed, since the engine and settings are shared.
        // The generation is left raised, because a cut is tied to the link it was queued on.
        editDevice([](SettingsStruct& r) { r.bufferedDischargeWhilePaused = false; });
        engine->chargingIntentionallyPaused.set(true);
        link->sent.clear();
        DesktopOutputControl::sendDesktopChargeLimitCut(*engine);
        // The change lands after the cut is queued and before it is written, so it is the check at
        // the command's turn that must notice it.
        c.change();
        link->writeAll(*engine);
        EXPECT_EQ(link->sent.contains(QStringLiteral("AT+PIO20")), c.written) << c.what;
    }
}

TEST_F(DesktopOutputControlTest, BasicSelectionIsDebouncedUnlessTheFailsafeIsReleased)
{
    bufferedPause();
    engine->currentPdmoState = 1;
    DesktopOutputControl::selectDesktopBasicPowerMode(*engine, false, Clock::now());
    // Half a second after the first call the repeat is swallowed, leaving one AT+PDMO1 instead of
    // two.
    DesktopOutputControl::selectDesktopBasicPowerMode(*engine, false, Clock::now().addingTimeInterval(0.5));
    link->writeAll(*engine);
    EXPECT_EQ(link->sent, (QStringList {"AT+PDMO1"}));

    // An overdue fail-safe window releases first, without the debounce.
    auto& failsafe = engine->laptopActiveFailsafe;
    // Backdating by 20 s against a setting of 5 makes the window overdue at once. The clock need
    // not move, so the call below still falls inside the debounce of the first selection and goes
    // out all the same.
    failsafe.recordTransmitted(QStringLiteral("AT+TMON5"), Clock::now().addingTimeInterval(-20));
    failsafe.recordTMONReply(5);
    failsafe.recordTransmitted(QStringLiteral("AT+PWMT1"), Clock::now().addingTimeInterval(-20));
    failsafe.recordPWMTReply(1);
    engine->laptopVBUSOn = true;
    battery->externalPower = true;
    link->sent.clear();
    DesktopOutputControl::selectDesktopBasicPowerMode(*engine, false, Clock::now());
    link->writeAll(*engine);
    EXPECT_EQ(link->sent, (QStringList {"AT+PWMT0", "AT+PDMO1"}));
}

// The whole hold: basic, confirmed, output on, confirmed, basic again, confirmed.
// The hold's reopening of the output also releases a 5 V hold that the pause's voltage check left.
TEST_F(DesktopOutputControlTest, HoldRestoreRunsItsStepsOnTheDonglesConfirmations)
{
    bufferedPause();
    confirmedCut();
    engine->postPauseFiveVoltHold = true;
    DesktopOutputControl::selectDesktopBasicPowerMode(*engine, true, Clock::now());
    ASSERT_TRUE(engine->desktopBufferedHoldRestore);
    // From here each write puts a step on the link and the report after it stands for the dongle's
    // answer. The restore advances on those answers, so swapping a write and its report would test
    // a different sequence.
    link->writeAll(*engine);
    commands->noteFleetLowPowerReport(*engine, 1);
    link->writeAll(*engine);
    outputReport(true);
    link->writeAll(*engine);
    commands->noteFleetLowPowerReport(*engine, 1);
    // The exact list proves the order as well as the absence of extras: AT+VOLT0 comes after the
    // output is opened and before basic is selected again.
    EXPECT_EQ(link->sent, (QStringList {"AT+PDMO1", "AT+PIO21", "AT+VOLT0", "AT+PDMO1"}));
    EXPECT_FALSE(engine->postPauseFiveVoltHold);
    EXPECT_FALSE(engine->desktopBufferedHoldRestore) << "finished";
}

TEST_F(DesktopOutputControlTest, HoldRestoreTimeOuts)
{
    bufferedPause();
    confirmedCut();
    // No answer to the first step: dropped after 5 s, nothing more written.
    DesktopOutputControl::selectDesktopBasicPowerMode(*engine, true, Clock::now());
    link->writeAll(*engine);
    advance(5.0);
    EXPECT_FALSE(engine->desktopBufferedHoldRestore);
    EXPECT_EQ(link->sent, (QStringList {"AT+PDMO1"}));

    // The output was opened but its report never comes: closed again 5 s later, by the dongle's
    // off-timer (its arming the output-off), with the dongle asked for its output behind it.
    link->sent.clear();
    // The cut confirmed at the top still permits a second restore, although 5 s have passed. The
    // time limit applies between the cut and its off report, not to the age of the confirmation.
    DesktopOutputControl::selectDesktopBasicPowerMode(*engine, true, Clock::now());
    link->writeAll(*engine);
    commands->noteFleetLowPowerReport(*engine, 1);
    link->writeAll(*engine);
    advance(5.0);
    link->writeAll(*engine);
    // A fatal assertion, because the lines below index into the list and must not run on a shorter
    // one.
    ASSERT_EQ(link->sent.size(), 6) << link->sent.join(u' ').toStdString();
    EXPECT_EQ(link->sent.mid(0, 2), (QStringList {"AT+PDMO1", "AT+PIO21"}));
    // Only the prefix is compared, which leaves the timer's value open.
    EXPECT_TRUE(link->sent[2].startsWith(QStringLiteral("AT+TMOF")));
    EXPECT_EQ(link->sent.mid(3), (QStringList {"AT+TMON65535", "AT+PWMT2", "AT+PIO2?"}));
    // The closing went out through the timer commands, with no literal AT+PIO20 in the list, yet
    // the engine must record it as the last output command.
    EXPECT_EQ(engine->lastSentPIOCommand.get(), std::optional<QString>(QStringLiteral("AT+PIO20")));
}

TEST_F(DesktopOutputControlTest, HoldRestoreNeedsAConfirmedCut)
{
    bufferedPause();
    // Without a confirmed cut the request is refused as a whole: it does not fall back to a plain
    // basic selection either.
    DesktopOutputControl::selectDesktopBasicPowerMode(*engine, true, Clock::now());
    link->writeAll(*engine);
    EXPECT_FALSE(engine->desktopBufferedHoldRestore);
    EXPECT_TRUE(link->sent.isEmpty());
}

TEST_F(DesktopOutputControlTest, ResumeIsDebouncedAndDroppedAtTheLimitOrOnAnotherDongle)
{
    engine->lastDesiredChargingState.set(true);
    battery->level = 50;
    // One fixed instant serves as the base for all calls, so the gaps of 0.5 s and 0.6 s are
    // exact.
    const Date now = Clock::now();
    DesktopOutputControl::resumeDesktopOutput(*engine, {}, now, QStringLiteral("test"));
    DesktopOutputControl::resumeDesktopOutput(*engine, {}, now.addingTimeInterval(0.5), QStringLiteral("test"));
    EXPECT_EQ(link->pendingCommands(), (QStringList {"AT+PIO21", "AT+PDMO1"}));
    // The watch's command is already set while both commands are still waiting in the queue.
    EXPECT_EQ(engine->currentMonitoringCommand, PowerCmd::pio21);
    DesktopOutputControl::resumeDesktopOutput(
        *engine, {QStringLiteral("AT+TMON30")}, now.addingTimeInterval(0.6), QStringLiteral("test"));
    // Three more commands join the two already queued, 2 + 3 = 5, although only 0.6 s have passed
    // since the first call.
    EXPECT_EQ(link->pendingCommands().size(), 5) << "fail-safe commands always go";

    // At their turn: the basic path is wanted only below the limit and on the same dongle.
    engine->pdmo2SessionFailedFallback = true;
    // The level rises after queuing, so all five waiting commands, queued at 50, are refused when
    // their turn comes.
    battery->level = 80;
    link->writeAll(*engine);
    EXPECT_TRUE(link->sent.isEmpty());

    battery->level = 50;
    DesktopOutputControl::resumeDesktopOutput(*engine, {}, now.addingTimeInterval(5), QStringLiteral("test"));
    // The level is back at 50, so the changed identifier is the remaining reason for dropping the
    // commands.
    link->identifier = QUuid::createUuid();
    link->writeAll(*engine);
    EXPECT_TRUE(link->sent.isEmpty());
}

} // namespace
} // namespace voltaro::test::core
