/*
 * Talks to the simulated dongle directly, without a Bluetooth layer, and compares its replies byte
 * for byte. A test makes a dongle, connects and sends AT commands; replies are queued and reach
 * the received list when pending work runs or virtual time advances. Settings last until the
 * dongle is made anew or reset, so the order of commands within a test matters. Beyond the command
 * table, the tests cover configuration, PIN lock, output timers, energy counting and the faults
 * that can be switched on.
 */
#include "sim/simulated_dongle.h"

#include "support/virtual_time.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace voltaro {
namespace {

class SimulatedDongleTest : public test::VirtualTimeTest {
protected:
    // Replaces the dongle, and with it its settings, timers and faults. The received list and the
    // drop count belong to the fixture and carry on.
    void make(SimulatedDongle::Config config = {})
    {
        dongle = std::make_unique<SimulatedDongle>(std::move(config));
        dongle->onNotify = [this](const QByteArray& bytes) { received.append(bytes); };
        dongle->onLinkDropped = [this] { ++drops; };
    }

    // Connects and discards the link confirmation.
    void connect()
    {
        // A failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(dongle->connect());
        // The confirmation is queued, so it has to be delivered before the list is cleared, or it
        // would turn up among the replies to the first command.
        runPending();
        received.clear();
    }

    // Writes one command and returns what came back on this turn.
    QList<QByteArray> send(const QByteArray& command)
    {
        // Anything left from before is thrown away. A reply that is delayed beyond this turn is
        // not in the result; it lands in received later.
        received.clear();
        dongle->write(command);
        runPending();
        return std::exchange(received, {});
    }

    std::unique_ptr<SimulatedDongle> dongle;
    QList<QByteArray> received;
    int drops = 0;
};

struct Exchange {
    const char* command;
    const char* reply; // nullptr: no reply at all
};

struct ReplyCase {
    const char* label;
    std::vector<Exchange> exchanges; // run in order on one fresh, connected dongle
};

TEST_F(SimulatedDongleTest, AnswersTheCommandSetInThePayloadFormsTheApplicationReads)
{
    // State carries over within a case, so a query shows what the command before it did. A refused
    // value changes nothing: after PDMO3 fails, the level is still 1. Telemetry voltage follows
    // the output, 20.00 at level 2, 5.00 at level 1 and 0.00 when switched off. Limits show up as
    // pairs: TMON99999 is cut to 65535 but TMON0 is an error, a name of 13 characters is too long,
    // and LDLN takes 11 digits or a single 0, not 10 digits.
    const std::vector<ReplyCase> cases = {
        {"output switch",
            {{"AT+PIO2?", "OK+PIO2:1"}, {"AT+PIO20", "OK+PIO2:0"}, {"AT+PIO2?", "OK+PIO2:0"}, {"AT+PIO21", "OK+PIO2:1"},
                {"AT+FET20", "OK+FET2:0"}, {"AT+PIO2?", "OK+PIO2:0"}, {"AT+PIO21", "OK+PIO2:1"},
                {"AT+PIO27", "OK+PIO2:ERR"}}},
        {"power level and 5 V hold",
            {{"AT+PDMO?", "OK+PDMO:2"}, {"AT+PDMO1", "OK+PDMO:1"}, {"AT+PDMO3", "OK+PDMO:ERR"},
                {"AT+PDMO?", "OK+PDMO:1"}, {"AT+PDMO2", "OK+PDMO:2"}, {"AT+HALF1", "OK+HALF:1"},
                {"AT+HALF0", "OK+HALF:0"}, {"AT+VOLT5", "OK+VOLT:5"}, {"AT+VOLT0", "OK+VOLT:0"}}},
        {"telemetry, query and heartbeat",
            {{"AT+STAT?", "OK+STAT:0.00/20.00"}, {"AT+STAT", "OK+STAT:0.00/20.00"}, {"AT+PDMO1", "OK+PDMO:1"},
                {"AT+STAT?", "OK+STAT:0.00/5.00"}, {"AT+PIO20", "OK+PIO2:0"}, {"AT+STAT?", "OK+STAT:0.00/0.00"}}},
        {"identity and capabilities",
            {{"AT+CAPA?", "OK+CAPA:2117654"}, {"AT+ISPD?", "OK+ISPD:1"}, {"AT+SERI?", "OK+SERI:VT2600000042"},
                {"AT+FWVR?", "OK+FWVR:35"}, {"AT+HWVR?", "OK+HWVR:3.00"}, {"AT+MAXV?", "OK+MAXV:20"},
                {"AT+PDLK?", "OK+PDLK:0"}, {"AT+OADI?", "OK+OADI:1,B,0047,4A00,VTRP"}, {"AT+POWE?", "OK+POWE:0"},
                {"AT+POWE3", "OK+POWE:3"}, {"AT+POWE4", "OK+POWE:ERR"},
                {"AT+DFU1", "OK+DFU:0"}}}, // no update mode on the air: refused
        {"hardware limiter",
            {{"AT+AUTO?", "OK+AUTO:0"}, {"AT+AUTO1", "OK+AUTO:1"}, {"AT+AUTO2", "OK+AUTO:ERR"},
                {"AT+AUTO?", "OK+AUTO:1"}, {"AT+AAUT1", "OK+AAUT:1"}, {"AT+HLEN0", "OK+HLEN:0"},
                {"AT+HLEN?", "OK+HLEN:0"}, {"AT+PLEN0", "OK+PLEN:0"}, {"AT+HWSM20", "OK+HWSM:20"},
                {"AT+HWSM3", "OK+HWSM:ERR"}, {"AT+HWSM0", "OK+HWSM:0"}, {"AT+LPWR?", "OK+LPWR:7.71"},
                {"AT+LPWR5.50", "OK+LPWR:5.50"}, {"AT+LPWR 5", "OK+LPWR:ERR"}, {"AT+RETR90", "OK+RETR:90"},
                {"AT+RETR0", "OK+RETR:ERR"}, {"AT+INJP2.25", "OK+INJP:2.25"}, {"AT+INJP0.00", "OK+INJP:0.00"},
                {"AT+PWGA0", "OK+PWGA:0.000000"}}},
        {"name, flags and deadline",
            {{"AT+NAME?", "OK+NAME:Voltaro"}, {"AT+NAME Desk 2", "OK+NAME: Desk 2"},
                {"AT+NAMEThirteenChars", "OK+NAME:ERR"}, {"AT+NAMEwhy?", "OK+NAME:ERR"},
                {"AT+NAME?", "OK+NAME: Desk 2"}, {"AT+STLH1", "OK+STLH:1"}, {"AT+PBEF1", "OK+PBEF:1"},
                {"AT+PAFT0", "OK+PAFT:0"}, {"AT+PIO30", "OK+PIO3:0"}, {"AT+LDLN00708000300", "OK+LDLN:00708000300"},
                {"AT+LDLN0", "OK+LDLN:0"}, {"AT+LDLN0708000300", "OK+LDLN:ERR"}}},
        {"timer settings",
            {{"AT+PWMT?", "OK+PWMT:0"}, {"AT+TMON300", "OK+TMON:300"}, {"AT+TMON99999", "OK+TMON:65535"},
                {"AT+TMON0", "OK+TMON:ERR"}, {"AT+TMOF60", "OK+TMOF:60"}, {"AT+PWMT1", "OK+PWMT:1"},
                {"AT+PWMT0", "OK+PWMT:0"}, {"AT+PWMT3", "OK+PWMT:ERR"}}},
        {"what the dongle does not take",
            {{"AT+XYZW?", nullptr}, {"AT+cap", nullptr}, {"hello", nullptr}, {"", nullptr},
                {"AT+CAPA?\r\n", "OK+CAPA:2117654"}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        make();
        connect();
        for (const auto& e : c.exchanges) {
            SCOPED_TRACE(e.command);
            const auto replies = send(e.command);
            if (e.reply) {
                // Has to stop the test on an empty list, because front() below needs an element.
                ASSERT_EQ(replies.size(), 1);
                EXPECT_EQ(replies.front(), QByteArray(e.reply));
            } else {
                EXPECT_TRUE(replies.isEmpty());
            }
        }
    }
}

TEST_F(SimulatedDongleTest, ConfigurationShapesTheReplies)
{
    SimulatedDongle::Config config;
    config.model = QStringLiteral("ffaa");
    config.firmwareVersion = 30;
    // The reply gives this as a decimal number: 0x16 is 22.
    config.capabilities = 0x16;
    config.pdSupply = false;
    config.telemetry = SimulatedDongle::TelemetryForm::powerOnly;
    make(config);
    connect();

    EXPECT_EQ(send("AT+CAPA?"), QList<QByteArray> {"OK+CAPA:22"});
    EXPECT_EQ(send("AT+FWVR?"), QList<QByteArray> {"OK+FWVR:30"});
    EXPECT_EQ(send("AT+ISPD?"), QList<QByteArray> {"OK+ISPD:0"});
    EXPECT_EQ(send("AT+OADI?"), QList<QByteArray> {"OK+OADI:1,B,003D,4A00,VTRP"});
    // Firmware before 31 and 35 does not know the deadline and the charger-stuck report.
    EXPECT_TRUE(send("AT+LDLN00708000300").isEmpty());
    EXPECT_TRUE(send("AT+PDLK?").isEmpty());
    // Without a USB-PD supply the output stays on the 5 V path.
    dongle->setOutputCurrent(1.5);
    // 1.5 A on 5 V is 7.50 W, and the powerOnly form sends that one number instead of current and
    // voltage.
    EXPECT_EQ(send("AT+STAT?"), QList<QByteArray> {"OK+STAT:7.50"});

    config.firmwareVersion = 35;
    // The configuration was copied into the first dongle, so the new firmware version needs a new
    // dongle.
    make(config);
    dongle->setChargerStuckVerdict(2);
    connect();
    EXPECT_EQ(send("AT+PDLK?"), QList<QByteArray> {"OK+PDLK:2"});
}

TEST_F(SimulatedDongleTest, WithoutPowerDeliveryCapabilityTheLevelCannotBeChosen)
{
    SimulatedDongle::Config config;
    // 0x16 from the test above without the bit 0x10; the level and the 5 V hold are then refused.
    config.capabilities = 0x06;
    make(config);
    connect();
    EXPECT_EQ(send("AT+PDMO1"), QList<QByteArray> {"OK+PDMO:ERR"});
    EXPECT_EQ(send("AT+HALF1"), QList<QByteArray> {"OK+HALF:ERR"});
    EXPECT_EQ(dongle->pdLevel(), 2);
}

TEST_F(SimulatedDongleTest, ConfirmsEachNewLinkAndDropsRepliesOfAnOldOne)
{
    make();
    ASSERT_TRUE(dongle->connect());
    runPending();
    EXPECT_EQ(received, QList<QByteArray> {"OK+CONN"});

    received.clear();
    // Nothing pending runs between this write and the new link, so the reply is still on its way
    // when its link closes.
    dongle->write("AT+CAPA?");
    dongle->disconnect();
    ASSERT_TRUE(dongle->connect());
    runPending();
    // The reply to the command of the closed link never arrives; the new link is confirmed.
    EXPECT_EQ(received, QList<QByteArray> {"OK+CONN"});

    dongle->disconnect();
    EXPECT_TRUE(send("AT+PIO20").isEmpty());
    EXPECT_TRUE(dongle->outputOn()); // writes need a link
}

TEST_F(SimulatedDongleTest, PinProtectedDongleAnswersOnlyAfterTheRightPinOnEachLink)
{
    SimulatedDongle::Config config;
    config.pin = QStringLiteral("4711");
    make(config);
    connect();

    EXPECT_EQ(send("AT+CAPA?"), QList<QByteArray> {"ERR+PINC"});
    EXPECT_EQ(send("AT+PIO20"), QList<QByteArray> {"ERR+PINC"});
    // The refused command must not have acted either.
    EXPECT_TRUE(dongle->outputOn());
    // A wrong PIN does not use up the link: the right one is accepted on it straight after.
    EXPECT_EQ(send("AT+PINC1234"), QList<QByteArray> {"OK+PINC:BYE"});
    EXPECT_EQ(send("AT+PINC4711"), QList<QByteArray> {"OK+PINC:1"});
    // The PIN itself is kept out of the recorded command.
    EXPECT_EQ(dongle->lastCommand(), QStringLiteral("AT+PINC****"));
    EXPECT_EQ(send("AT+CAPA?"), QList<QByteArray> {"OK+CAPA:2117654"});

    // Unlocking holds for one link, so the same dongle asks again after a reconnect.
    dongle->disconnect();
    connect();
    EXPECT_EQ(send("AT+CAPA?"), QList<QByteArray> {"ERR+PINC"});

    make();
    connect();
    EXPECT_EQ(send("AT+PINC4711"), QList<QByteArray> {"OK+PINC"}); // nothing to unlock
}

TEST_F(SimulatedDongleTest, TimersSwitchTheOutputWhenTheyRunOut)
{
    make();
    connect();
    int outputChanges = 0;
    dongle->onOutputChanged = [&] { ++outputChanges; };

    // The fail-safe window: on now, off when the on-timer runs out, even with the link gone.
    send("AT+PIO20");
    // The seconds are only stored here; the countdown begins with PWMT1.
    send("AT+TMON10");
    EXPECT_EQ(send("AT+PWMT1"), QList<QByteArray> {"OK+PWMT:1"});
    EXPECT_TRUE(dongle->outputOn());
    dongle->disconnect();
    // 9.9 s and then 0.2 s put one check on each side of the 10 s mark.
    advance(9.9);
    EXPECT_TRUE(dongle->outputOn());
    advance(0.2);
    EXPECT_FALSE(dongle->outputOn());
    EXPECT_EQ(dongle->timerMode(), 0);
    EXPECT_EQ(outputChanges, 3); // off, on, off

    // The off-timer: off now, on again when it runs out, for the on-seconds set, then off.
    connect();
    send("AT+TMOF5");
    // Switched on first, so that the switch-off by PWMT2 can be seen.
    send("AT+PIO21");
    EXPECT_EQ(send("AT+PWMT2"), QList<QByteArray> {"OK+PWMT:2"});
    EXPECT_FALSE(dongle->outputOn());
    dongle->disconnect();
    advance(5);
    EXPECT_TRUE(dongle->outputOn());
    // The on-time is the 10 s set by TMON10 in the first part, which outlived the timer run and
    // both links. The output is on from second 5 to second 15, and these steps look at 14.9 and
    // 15.1.
    advance(9.9);
    EXPECT_TRUE(dongle->outputOn());
    advance(0.2);
    EXPECT_FALSE(dongle->outputOn());
    connect();
    EXPECT_EQ(send("AT+PWMT?"), QList<QByteArray> {"OK+PWMT:0"});

    // Without on-seconds the output stays on once the off-timer ran out.
    make();
    connect();
    send("AT+TMOF5");
    send("AT+PWMT2");
    advance(3600);
    EXPECT_TRUE(dongle->outputOn());
    EXPECT_EQ(send("AT+PWMT?"), QList<QByteArray> {"OK+PWMT:0"});
    send("AT+TMON10");

    // Clearing the timer mode leaves the output where it is.
    send("AT+TMON10");
    send("AT+PWMT1");
    EXPECT_EQ(send("AT+PWMT0"), QList<QByteArray> {"OK+PWMT:0"});
    // Far beyond the 10 s, so a timer that was still running would have switched the output off.
    advance(60);
    EXPECT_TRUE(dongle->outputOn());

    // A timer mode without its seconds does not arm.
    make();
    connect();
    send("AT+PIO20");
    // The reply reports the mode in force, 0, not the one asked for, and the output is not
    // switched on as it would be by an armed timer.
    EXPECT_EQ(send("AT+PWMT1"), QList<QByteArray> {"OK+PWMT:0"});
    EXPECT_FALSE(dongle->outputOn());
}

TEST_F(SimulatedDongleTest, ANewTimerReplacesTheOneRunning)
{
    make();
    connect();
    send("AT+TMON10");
    send("AT+PWMT1");
    advance(8);
    // Sent 8 s into the first window. If the old timer went on, the output would go off 2 s from
    // now; with the new one it stays on for another 10 s, so it is on after 8 more seconds and off
    // after 10.
    send("AT+TMON10");
    send("AT+PWMT1");
    advance(8);
    EXPECT_TRUE(dongle->outputOn());
    advance(2);
    EXPECT_FALSE(dongle->outputOn());
}

TEST_F(SimulatedDongleTest, MisbehavesOnRequest)
{
    make();
    dongle->faults().refuseConnection = true;
    EXPECT_FALSE(dongle->connect());
    EXPECT_FALSE(dongle->isConnected());
    dongle->faults().refuseConnection = false;
    connect();

    // A late reply.
    dongle->faults().replyDelay = 2.0;
    // Written directly, since send would return before the two seconds are over.
    dongle->write("AT+CAPA?");
    advance(1.9);
    EXPECT_TRUE(received.isEmpty());
    advance(0.1);
    EXPECT_EQ(received, QList<QByteArray> {"OK+CAPA:2117654"});
    dongle->faults().replyDelay = 0;

    // A lost reply: the command still acts.
    dongle->faults().loseReplies = 1;
    // This fault is a count that one reply uses up, which is why the query after it is answered
    // again. The ignored commands below stay in force until the list is cleared.
    EXPECT_TRUE(send("AT+PIO20").isEmpty());
    EXPECT_FALSE(dongle->outputOn());
    EXPECT_EQ(send("AT+PIO2?"), QList<QByteArray> {"OK+PIO2:0"});

    // An ignored command neither acts nor answers.
    dongle->faults().ignoredCommands = {QStringLiteral("PIO2")};
    EXPECT_TRUE(send("AT+PIO21").isEmpty());
    EXPECT_FALSE(dongle->outputOn());
    dongle->faults().ignoredCommands.clear();

    // Noise and a cut-off reply, one each.
    dongle->faults().garbleReplies = 1;
    const auto garbled = send("AT+CAPA?");
    ASSERT_EQ(garbled.size(), 1);
    EXPECT_FALSE(garbled.front().startsWith("OK+"));
    dongle->faults().truncateReplies = 1;
    EXPECT_EQ(send("AT+CAPA?"), QList<QByteArray> {"OK+CAPA"});
    // The single truncation is spent, so the same query comes back whole.
    EXPECT_EQ(send("AT+CAPA?"), QList<QByteArray> {"OK+CAPA:2117654"});

    // The dongle drops the link: replies on their way are gone.
    dongle->write("AT+CAPA?");
    // No pending work has run since the write, so its reply is still queued when the link goes.
    dongle->dropLink();
    runPending();
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(dongle->isConnected());
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SimulatedDongleTest, DuplicatesReordersAndPadsRepliesOnRequest)
{
    using Replies = QList<QByteArray>;
    make();
    connect();

    dongle->faults().duplicateReplies = 1;
    EXPECT_EQ(send("AT+PIO2?"), (Replies {"OK+PIO2:1", "OK+PIO2:1"}));
    EXPECT_EQ(send("AT+PIO2?"), Replies {"OK+PIO2:1"});

    // A held-back reply follows the next one; the command itself acted at once.
    dongle->faults().reorderReplies = 1;
    // Nothing comes back on this turn because the reply waits for the next one to overtake it.
    EXPECT_TRUE(send("AT+PIO20").isEmpty());
    EXPECT_FALSE(dongle->outputOn());
    EXPECT_EQ(send("AT+PDMO?"), (Replies {"OK+PDMO:2", "OK+PIO2:0"}));
    // Replies are swapped in pairs.
    dongle->faults().reorderReplies = 2;
    // Written in one go to have four replies in the queue. PIO2 is held until PDMO has gone out,
    // then HALF until VOLT has, which uses up both swaps.
    dongle->write("AT+PIO2?");
    dongle->write("AT+PDMO?");
    dongle->write("AT+HALF?");
    dongle->write("AT+VOLT?");
    runPending();
    EXPECT_EQ(std::exchange(received, {}), (Replies {"OK+PDMO:2", "OK+PIO2:0", "OK+VOLT:0", "OK+HALF:0"}));
    // ... but never on a later link.
    dongle->faults().reorderReplies = 1;
    // No second reply follows on this link, so the held one is still waiting when the link closes
    // and has to be discarded with it.
    EXPECT_TRUE(send("AT+PIO21").isEmpty());
    dongle->disconnect();
    ASSERT_TRUE(dongle->connect());
    runPending();
    EXPECT_EQ(std::exchange(received, {}), Replies {"OK+CONN"});

    dongle->faults().padding = SimulatedDongle::ReplyPadding::lineEnd;
    EXPECT_EQ(send("AT+PIO2?"), Replies {"OK+PIO2:1\r\n"});
    dongle->faults().padding = SimulatedDongle::ReplyPadding::nulFrame;
    // The 9 characters are filled up with 11 zero bytes to 20. The 26 characters of the next reply
    // are already longer than that and get one zero byte. The expected bytes are put together in
    // code because a plain string literal would end at the first zero.
    EXPECT_EQ(send("AT+PIO2?"), Replies {QByteArray("OK+PIO2:1") + QByteArray(11, '\0')});
    EXPECT_EQ(send("AT+OADI?"), Replies {QByteArray("OK+OADI:1,B,0047,4A00,VTRP") + QByteArray(1, '\0')});
}

TEST_F(SimulatedDongleTest, FactoryResetRestoresSettingsAndRestarts)
{
    make();
    connect();
    send("AT+NAMEDesk");
    send("AT+HWSM20");
    send("AT+PIO20");
    // By the time the reply is in, the settings are back to their defaults and the output is on,
    // but the link still stands.
    EXPECT_EQ(send("AT+RESE"), QList<QByteArray> {"OK+RESE:1"});
    EXPECT_EQ(dongle->settings().name, QStringLiteral("Voltaro"));
    EXPECT_EQ(dongle->settings().smartLimiterPercent, 0);
    EXPECT_TRUE(dongle->outputOn());
    EXPECT_EQ(drops, 0);
    // The restart follows within this second and shows as a link dropped by the dongle.
    advance(1.0);
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(dongle->isConnected());
}

TEST_F(SimulatedDongleTest, TakesCommandsPaddedToAFixedFrame)
{
    make();
    connect();
    QByteArray frame("AT+OADI?");
    // The command has 8 characters, so 12 zero bytes are added to make 20; they must not be taken
    // as part of the command.
    frame.append(QByteArray(20 - frame.size(), '\0'));
    EXPECT_EQ(send(frame), QList<QByteArray> {"OK+OADI:1,B,0047,4A00,VTRP"});
}

TEST_F(SimulatedDongleTest, CountsTheEnergyItPasses)
{
    make();
    connect();
    dongle->setOutputCurrent(2.5); // 50 W at 20 V
    advance(3600);
    EXPECT_EQ(send("AT+STAT?"), QList<QByteArray> {"OK+STAT:2.50/20.00"});
    // 50 W for 3600 s make 50 Wh, the unit of this counter.
    EXPECT_EQ(send("AT+PWGA?"), QList<QByteArray> {"OK+PWGA:50.000000"});
    send("AT+PIO20"); // no output, no current
    advance(3600);
    // The second hour adds nothing although the set current is still 2.5 A, because the output is
    // off. The total is kept until PWGA0 clears it.
    EXPECT_EQ(send("AT+PWGA?"), QList<QByteArray> {"OK+PWGA:50.000000"});
    EXPECT_EQ(send("AT+PWGA0"), QList<QByteArray> {"OK+PWGA:0.000000"});
}

} // namespace
} // namespace voltaro
