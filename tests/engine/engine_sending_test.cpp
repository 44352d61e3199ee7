/*
 * Passes finished command plans to sendCommandsIfNeeded and checks what reaches the link, in which
 * order and by which route, and what the engine then remembers. The fixture's plan() builds a plan
 * and send() delivers it at a chosen number of seconds after a fixed start, so repeats can be
 * timed without waiting. What one call records as sent decides whether the next is skipped, so the
 * calls within a test depend on each other. The origin of a call matters too, as a retried stop
 * passes both the debounce and the queue.
 */
#include "engine_replies_fixture.h"

#include "platform/runtime/clock.h"

#include <gtest/gtest.h>

namespace voltaro::test::replies {
namespace {

class EngineSendingTest : public ReplyEngineTest {
protected:
    // Hardware mode is process-wide and blocks all sending, so it is switched off before each
    // test. The power-delivery capability is set because most plans here carry such commands.
    EngineSendingTest()
    {
        setDeviceCapabilities(dongle::capability::powerDelivery);
        EngineProcessState::shared().hardwareModeActive = false;
    }

    // The lists default to empty, so a test names only the parts it needs. The failsafe list comes
    // before the auxiliary one here, and they are sent in that order too.
    static ChargingCommandPlan plan(
        QString primary, QStringList powerMode = {}, QStringList failsafe = {}, QStringList auxiliary = {})
    {
        ChargingCommandPlan p;
        p.finalCommand = std::move(primary);
        p.powerModeCommands = std::move(powerMode);
        p.failsafeCommands = std::move(failsafe);
        p.auxiliaryCommands = std::move(auxiliary);
        return p;
    }
    // The engine takes the time as an argument, so atSeconds alone sets the distance between two
    // calls. The clock itself does not move.
    void send(const ChargingCommandPlan& p, double atSeconds,
        ChargeActionOrigin origin = ChargeActionOrigin::batteryLevelChange)
    {
        engine->sendCommandsIfNeeded(p, start.addingTimeInterval(atSeconds), origin);
    }

    // Read once per test, so all offsets count from the same moment.
    Date start = Clock::now();
};

TEST_F(EngineSendingTest, HardwareModeSendsNothingAndChangesNothing)
{
    EngineProcessState::shared().hardwareModeActive = true;
    // In any other mode this plan would send four commands and set both power states, so every
    // check below would notice a leak.
    send(plan(dongle::kPIO21, {dongle::kPDMO2}, {}, {dongle::kAAUT0}), 0);
    EXPECT_TRUE(link->sent.empty());
    EXPECT_FALSE(engine->expectedTemporaryPowerState);
    EXPECT_EQ(EngineProcessState::shared().lastCommandedPowerState, PowerState::waitingForChange);
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG CONTROL Hardware mode active - skipping command transmission")));
}

TEST_F(EngineSendingTest, PowerDeliveryLevelGoesBeforeTheOutput)
{
    send(plan(dongle::kPIO21, {dongle::kPDMO2, dongle::kHALF0}, {}, {dongle::kAAUT0}), 0);
    // The power level has to be set before the output goes on, and the auxiliary command comes
    // last.
    EXPECT_EQ(link->commands(), (QStringList {"AT+PDMO2", "AT+HALF0", "AT+PIO21", "AT+AAUT0"}));
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::charging);
    EXPECT_EQ(EngineProcessState::shared().lastCommandedPowerState, PowerState::charging);
    EXPECT_EQ(engine->lastSentPIOCommand.get(), QStringLiteral("AT+PIO21"));
    EXPECT_EQ(services->outcomeWatches, QStringList {QStringLiteral("pio21")});
    EXPECT_EQ(services->postPauseCancels, 1);
    ASSERT_TRUE(engine->lastSelfCommandedPowerOnTime);
    // The log text names PDMO1 for this whole route, even though the plan carries PDMO2.
    EXPECT_TRUE(log.contains(QStringLiteral("Enqueued PIO command after PDMO1: AT+PIO21")));
}

TEST_F(EngineSendingTest, OutputGoesFirstWithoutAPowerDeliveryLevel)
{
    // With no power level to wait for, the output command leads. AT+FET20 goes out as an auxiliary
    // command and also marks that output as off.
    send(plan(dongle::kPIO20, {}, {}, {dongle::kFET20, dongle::kAAUT0}), 0);
    EXPECT_EQ(link->commands(), (QStringList {"AT+PIO20", "AT+FET20", "AT+AAUT0"}));
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::discharging);
    EXPECT_EQ(EngineProcessState::shared().lastCommandedPowerState, PowerState::discharging);
    EXPECT_EQ(services->outcomeWatches, QStringList {QStringLiteral("pio20")});
    // A cut schedules the check after a pause, where switching on cancels it.
    EXPECT_EQ(services->postPauseChecks, 1);
    EXPECT_FALSE(engine->fet2IsOn.get());
}

TEST_F(EngineSendingTest, RepeatedOutputCommandIsDebouncedForStrictlyLessThanTheInterval)
{
    send(plan(dongle::kPIO21), 0);
    // Reports the command as delivered, so the debounce is tested against a command that was
    // really taken.
    engine->onMessageSent(QString(dongle::kPIO21)); // the dongle took it
    send(plan(dongle::kPIO21), 0.5);
    EXPECT_EQ(link->commands().count(QStringLiteral("AT+PIO21")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Skipping redundant command AT+PIO21 (last sent 0.5s ago)")));
    // The interval is one second and the comparison is strict: 0.5 is skipped, exactly 1.0 is sent
    // again.
    send(plan(dongle::kPIO21), 1.0);
    EXPECT_EQ(link->commands().count(QStringLiteral("AT+PIO21")), 2);

    // The same rule when the PD level goes first.
    link->clear();
    // The distance counts from the resend at 1.0, so 1.5 is again only 0.5 seconds later. AT+PDMO1
    // itself is not covered by this check.
    send(plan(dongle::kPIO21, {dongle::kPDMO1}), 1.5);
    EXPECT_FALSE(link->commands().contains(QStringLiteral("AT+PIO21")));
    EXPECT_TRUE(log.contains(QStringLiteral("Skipping redundant PIO command AT+PIO21 (last sent 0.5s ago)")));
}

TEST_F(EngineSendingTest, RetriedStopIsWrittenDirectlyPastTheDebounce)
{
    send(plan(dongle::kPIO20), 0);
    // 0.2 seconds after the first stop an ordinary call would be skipped. The retry origin lifts
    // the debounce and writes directly, so the stop does not wait behind queued commands.
    send(plan(dongle::kPIO20), 0.2, ChargeActionOrigin::powerStateRetry);
    EXPECT_EQ(link->described(), (QStringList {"AT+PIO20@queue", "AT+PIO20@direct"}));
    EXPECT_TRUE(
        log.contains(QStringLiteral("ESSENTIAL CONTROL CRITICAL STOP - Direct sending AT+PIO20 to bypass queue")));
    EXPECT_TRUE(log.contains(QStringLiteral("Enqueued primary command: AT+PIO20 (retry force, direct)")));

    // PD level first: the stop still goes direct.
    link->clear();
    send(plan(dongle::kPIO20, {dongle::kPDMO1}), 0.4, ChargeActionOrigin::powerStateRetry);
    EXPECT_TRUE(link->described().contains(QStringLiteral("AT+PIO20@direct")));
    EXPECT_TRUE(log.contains(QStringLiteral("Enqueued PIO command after PDMO1: AT+PIO20 (retry force, direct)")));
}

TEST_F(EngineSendingTest, LowPowerPrimaryIsDebouncedAgainstTheLastCommandAndStartsNoWatch)
{
    send(plan(dongle::kPDMO1), 0);
    // AT+PDMO1 is no output command, so the repeat is recognised by lastSentCommand, while
    // lastSentPIOCommand stays empty.
    send(plan(dongle::kPDMO1), 0.5);
    EXPECT_EQ(link->commands(), QStringList {QStringLiteral("AT+PDMO1")});
    EXPECT_EQ(engine->lastSentCommand.get(), QStringLiteral("AT+PDMO1"));
    EXPECT_FALSE(engine->lastSentPIOCommand.get());
    EXPECT_TRUE(services->outcomeWatches.isEmpty());
    // Low power does not fix whether the host charges or discharges, so no definite state is
    // expected and no outcome is watched.
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::waitingForChange);
}

TEST_F(EngineSendingTest, EmptyPrimaryStillSendsFailsafeAndAuxiliaryCommands)
{
    // Set to a value other than the initial one, so that an overwritten state would show.
    EngineProcessState::shared().lastCommandedPowerState = PowerState::discharging;
    send(plan(QString(), {}, {QStringLiteral("AT+TMON3600"), dongle::kPWMT1}, {dongle::kAAUT1}), 0);
    EXPECT_EQ(link->commands(), (QStringList {"AT+TMON3600", "AT+PWMT1", "AT+AAUT1"}));
    // Without an output command there is no new power state to expect, and the last commanded one
    // stays.
    EXPECT_FALSE(engine->expectedTemporaryPowerState);
    EXPECT_EQ(EngineProcessState::shared().lastCommandedPowerState, PowerState::discharging);
}

TEST_F(EngineSendingTest, RepeatedFailsafeListIsSkippedAsAWhole)
{
    const QStringList failsafe {QStringLiteral("AT+TMON3600"), dongle::kPWMT1};
    send(plan(QString(), {}, failsafe), 0);
    // The first entry of the list is remembered, not the AT+PWMT1 sent after it. A repeat of the
    // list is therefore recognised by its first command, and both entries are skipped together.
    EXPECT_EQ(engine->lastSentCommand.get(), QStringLiteral("AT+TMON3600"));
    send(plan(QString(), {}, failsafe), 0.5);
    EXPECT_EQ(link->commands().size(), 2);
    send(plan(QString(), {}, failsafe), 1.0);
    // At exactly one second the whole list goes out again, two more commands.
    EXPECT_EQ(link->commands().size(), 4);
}

TEST_F(EngineSendingTest, LaptopChargingWithFullPowerStartsTheRamp)
{
    makeLaptopDongle();
    // A laptop dongle, a charge command and full power together start the ramp instead of the
    // usual sequence.
    send(plan(dongle::kPIO21, {dongle::kPDMO2, dongle::kHALF0}, {QStringLiteral("AT+TMON600"), dongle::kPWMT1}), 0);
    EXPECT_EQ(services->rampStarts, 1);
    // The ramp writes its own commands; nothing of the plan reaches the queue here.
    EXPECT_FALSE(link->commands().contains(QStringLiteral("AT+PDMO2")));
    EXPECT_FALSE(link->commands().contains(QStringLiteral("AT+TMON600")));
    // The expected state is set on this route as well, although the plan's commands are not
    // queued.
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::charging);
}

TEST_F(EngineSendingTest, LaptopChargeLimitCutGoesThroughTheDesktopOutputControl)
{
    makeLaptopDongle();
    // The reason selects the route: a stop at the charge limit is handed to the output control,
    // which is why no AT+PIO20 shows up on the link.
    engine->lastPowerChangeReason = ControlEngine::PowerChangeReason::targetSocReached;
    send(plan(dongle::kPIO20), 0);
    EXPECT_EQ(services->chargeLimitCuts, 1);
    EXPECT_FALSE(link->commands().contains(QStringLiteral("AT+PIO20")));
    // A retried stop marks the cut and writes it directly.
    send(plan(dongle::kPIO20), 0.1, ChargeActionOrigin::powerStateRetry);
    EXPECT_EQ(services->chargeLimitCutMarks, 1);
    EXPECT_TRUE(link->described().contains(QStringLiteral("AT+PIO20@direct")));
}

TEST_F(EngineSendingTest, LastCommandedStateForAHold)
{
    send(plan(dongle::kPDMO1), 0);
    // A hold at low power counts as discharging by default. With buffered discharge switched on,
    // the same command counts as charging.
    EXPECT_EQ(EngineProcessState::shared().lastCommandedPowerState, PowerState::discharging);
    modifyRecord([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = true; });
    // Two seconds later, so the debounce does not swallow the repeated command.
    send(plan(dongle::kPDMO1), 2);
    EXPECT_EQ(EngineProcessState::shared().lastCommandedPowerState, PowerState::charging);
}

TEST_F(EngineSendingTest, WithoutASenderNothingCountsAsSent)
{
    // With no sender the command goes nowhere, so neither the last command nor its time may be
    // recorded and no outcome watch may start.
    link->messageSender = false;
    send(plan(dongle::kPIO21), 0);
    EXPECT_TRUE(link->sent.empty());
    EXPECT_FALSE(engine->lastSentPIOCommand.get());
    EXPECT_EQ(engine->lastCommandTime, Date::distantPast());
    EXPECT_TRUE(services->outcomeWatches.isEmpty());

    // The sender is back: the same command within the interval is not taken for a repeat.
    link->messageSender = true;
    // Only 0.3 seconds have passed. Had the failed attempt been recorded, the debounce would now
    // hold back a command the dongle never received.
    send(plan(dongle::kPIO21), 0.3);
    EXPECT_EQ(link->commands(), QStringList {QStringLiteral("AT+PIO21")});
}

TEST_F(EngineSendingTest, UpgradeFromLowPowerClearsTheWatchdogCooldownLater)
{
    // Coming from a low-power pause, the change to PDMO2 needs a check by the watchdog, which the
    // running cooldown would hold back.
    engine->wasPausedWithPDMO1 = true;
    engine->powerWatchdogLastResendTime = Clock::now();
    send(plan(dongle::kPIO21, {dongle::kPDMO2, dongle::kHALF0}), 0);
    // The cooldown is not lifted by the send itself but by a delayed step, which has run once the
    // clock is moved on by 5 seconds.
    EXPECT_TRUE(engine->powerWatchdogLastResendTime);
    advance(5.0);
    EXPECT_FALSE(engine->powerWatchdogLastResendTime);
    EXPECT_TRUE(log.contains(QStringLiteral("Power watchdog cooldown cleared for PDMO1→PDMO2 verification")));
}

} // namespace
} // namespace voltaro::test::replies
