#include "verify_test_fixture.h"

#include "platform/runtime/clock.h"

namespace voltaro::test {
namespace {

class DeviceCheckerLinkTest : public VerifyTest {
protected:
    QStringList queued() const
    {
        QStringList texts;
        for (const auto& entry : manager->messageSender->sendBuffer)
            texts << entry.text;
        return texts;
    }

    void reportLinkUp(const QUuid& id)
    {
        UserInfo info;
        NotificationCenter::shared().post(
            Notifications::peripheralConnected, info, std::shared_ptr<BlePeripheral>(field->peripheral(id)));
    }
};

TEST_F(DeviceCheckerLinkTest, UsbPdDongleGetsItsSetUpCommandsThenItsFirstPhase)
{
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    powerThisComputer(id); // charging: the test starts with phase 2
    NotificationRecorder started(Notifications::deviceTestingStarted);
    auto checker = startChecker({id});
    advance(1.0);
    EXPECT_EQ(delegate->events, QStringList {QStringLiteral("connected Desk")});
    ASSERT_EQ(started.posts.size(), 1u);
    EXPECT_EQ(started.posts[0].get<QUuid>(NotificationKeys::deviceID), id);
    EXPECT_EQ(manager->messageSender->delegate.lock().get(), checker.get());
    EXPECT_EQ(statuses->texts.mid(1, 2),
        (QStringList {
            QStringLiteral("Connected. Testing device..."), QStringLiteral("Phase 2: Testing power OFF...")}));
    EXPECT_EQ(checker->currentTestingPhase(), 2);
    EXPECT_TRUE(checker->powerCutOutstanding());

    // One write every 0.2 s: the dongle's own settings are read before the test changes them, and
    // the deadline release waits for the capability reply.
    // The test cut is the dongle's own off-timer.
    advance(2.8);
    EXPECT_EQ(commands(id).mid(0, 14),
        (QStringList {"AT+AAUT?", "AT+VOLT?", "AT+PDMO?", "AT+TMOF?", "AT+TMON?", "AT+PWMT?", "AT+AAUT0", "AT+CAPA?",
            "AT+VOLT5", "AT+AAUT0", "AT+TMOF60", "AT+TMON65535", "AT+PWMT2", "AT+PIO2?"}));
    EXPECT_TRUE(logged(QStringLiteral("releasing any expired charge deadline (AT+LDLN0)")));
}

// A link report for another dongle, a repeated report, and a candidate whose services were not
// discovered (treated as a plain dongle: no capability query, no deadline release).
TEST_F(DeviceCheckerLinkTest, OnlyTheFirstReportOfTheCandidatesOwnLinkCounts)
{
    const QUuid id = addDongle(QStringLiteral("Slow"), -60);
    const QUuid other = addDongle(QStringLiteral("Other"), -40);
    field->setUnreachable(id, true);
    auto checker = startChecker({id});
    advance(0.5);

    reportLinkUp(other);
    EXPECT_FALSE(checker->isConnectionEstablished());
    EXPECT_TRUE(checker->hasConnectionTimeout());
    EXPECT_TRUE(queued().isEmpty());

    reportLinkUp(id); // services never discovered on this link
    EXPECT_TRUE(checker->isConnectionEstablished());
    EXPECT_FALSE(checker->hasConnectionTimeout());
    EXPECT_TRUE(logged(QStringLiteral("No services discovered yet, cannot determine if PD device")));
    EXPECT_EQ(queued(), (QStringList {"AT+AAUT?", "AT+TMOF?", "AT+TMON?", "AT+PWMT?", "AT+AAUT0", "AT+PIO21"}));
    reportLinkUp(id);
    EXPECT_EQ(queued(), (QStringList {"AT+AAUT?", "AT+TMOF?", "AT+TMON?", "AT+PWMT?", "AT+AAUT0", "AT+PIO21"}));
    EXPECT_EQ(delegate->events, QStringList {QStringLiteral("connected Slow")});
    advance(3.0);
    EXPECT_FALSE(queued().contains(QStringLiteral("AT+LDLN0")));
}

TEST_F(DeviceCheckerLinkTest, SetUpRepliesStartTheTestOnlyWhileNoPhaseRuns)
{
    const QUuid id = addDongle(QStringLiteral("Slow"), -60);
    field->setUnreachable(id, true);
    auto checker = startChecker({id});
    advance(0.5);
    ASSERT_EQ(checker->currentTestingPhase(), 0);

    checker->onReceive(QStringLiteral("OK+AAUT:0"), QStringLiteral("BLEMessageSender"));
    EXPECT_EQ(queued(), QStringList {QStringLiteral("AT+PIO30")});
    checker->onReceive(QStringLiteral("OK+PIO3:0"), QStringLiteral("BLEMessageSender"));
    EXPECT_EQ(checker->currentTestingPhase(), 1); // the host does not charge
    checker->onReceive(QStringLiteral("OK+AAUT:0"), QStringLiteral("BLEMessageSender"));
    EXPECT_EQ(queued().count(QStringLiteral("AT+PIO30")), 1);
}

TEST_F(DeviceCheckerLinkTest, StatRepliesUpdateTheLastReading)
{
    auto checker = startChecker({addDongle(QStringLiteral("Any"), -60)});
    struct Case {
        const char* reply;
        bool updates;
        double amps, volts;
    };
    const Case cases[] {
        {"OK+STAT:0.50/20.1", true, 0.50, 20.1},
        {"OK+STAT:/1.5//5.0/extra", true, 1.5, 5.0}, // empty pieces dropped, further pieces unused
        {"OK+STAT:0.50", false, 0, 0},
        {"OK+STAT:x/20.1", false, 0, 0},
        {"OK+STAT:0.50/v", false, 0, 0},
        {"OK+PIO2:1", false, 0, 0},
    };
    auto& reading = LastStatReading::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reading.reset();
        advance(1);
        checker->onReceive(QString::fromLatin1(c.reply), QStringLiteral("BLEMessageSender"));
        EXPECT_EQ(reading.at.has_value(), c.updates);
        if (c.updates) {
            EXPECT_EQ(reading.at, std::optional<Date>(Clock::now()));
            EXPECT_DOUBLE_EQ(reading.amps, c.amps);
            EXPECT_DOUBLE_EQ(reading.volts, c.volts);
            EXPECT_DOUBLE_EQ(reading.watts, c.amps * c.volts);
        }
    }
}

// The dongle browns out right after switching its output off; the link comes back by itself and
// the test starts over, which switches the output on again first.
TEST_F(DeviceCheckerLinkTest, LinkThatDropsMidTestAndReturnsRestartsTheTest)
{
    const QUuid id = addDongle(QStringLiteral("Flaky"), -60);
    powerThisComputer(id);
    field->dropLinkAfter(id, QStringLiteral("AT+PWMT2"));
    auto checker = startChecker({id});
    advance(3.3);
    EXPECT_FALSE(checker->isConnectionEstablished());
    EXPECT_FALSE(field->dongle(id)->outputOn());
    EXPECT_GT(checker->currentTestingPhase(), 0); // kept until the link returns
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Connection lost, retrying..."));
    EXPECT_TRUE(manager->messageSender->sendBuffer.empty()); // the LDLN0 meant for the lost link

    advance(3.0); // the link's own reconnection brings it back within the 6 s
    EXPECT_TRUE(checker->isConnectionEstablished());
    EXPECT_TRUE(field->dongle(id)->outputOn());
    advance(60);
    EXPECT_EQ(field->peripheral(id)->connectRequestCount(), 2); // the 6 s retry found the link up
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {id});
    EXPECT_TRUE(field->dongle(id)->outputOn());
}

TEST_F(DeviceCheckerLinkTest, LinkThatStaysLostIsAskedForAgainAfterSixSeconds)
{
    const QUuid id = addDongle(QStringLiteral("Gone"), -60);
    powerThisComputer(id);
    field->dropLinkAfter(id, QStringLiteral("AT+PWMT2")); // the test cut's arming of its off-timer
    auto checker = startChecker({id});
    advance(3.05);
    ASSERT_FALSE(checker->isConnectionEstablished());
    field->setUnreachable(id, true);
    const int requests = field->peripheral(id)->connectRequestCount();
    const auto lost = statuses->texts.size();

    advance(5.9);
    EXPECT_EQ(statuses->texts.size(), lost);
    advance(0.2);
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Connecting to Gone..."));
    EXPECT_GT(field->peripheral(id)->connectRequestCount(), requests);
    EXPECT_TRUE(checker->hasConnectionTimeout());
    advance(20);
    EXPECT_EQ(delegate->events.last(), QStringLiteral("timeout Gone"));
}

TEST_F(DeviceCheckerLinkTest, LinkLostBeforeAnyPhaseOnAnUnpluggedHostEndsTheRun)
{
    const QUuid id = addDongle(QStringLiteral("Slow"), -60);
    field->setUnreachable(id, true);
    auto checker = startChecker({id});
    advance(0.5);
    checker->handleBLEDisconnected();
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Plug in to start scanning"));
    EXPECT_EQ(delegate->events, QStringList {QStringLiteral("noMoreDevices")});
    EXPECT_FALSE(checker->isRunning());
}

// A test cut whose link went for good leaves the test's 5 V hold in the dongle: the power its
// off-timer gives back comes at 5 V only. The next check of that dongle, here on a laptop unplugged
// meanwhile (its output-on brings no power, the candidate fails), puts it back with the rest of what
// the test changed. A hold the dongle had before any test of ours is its owner's and stays.
struct LeftHoldCase {
    const char* name;
    bool leftByOurTestCut;
};

class LeftFiveVoltHoldTest : public DeviceCheckerLinkTest, public ::testing::WithParamInterface<LeftHoldCase> { };

TEST_P(LeftFiveVoltHoldTest, TheNextCheckReleasesOnlyAHoldOurTestLeft)
{
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    SimulatedHost& laptop = powerThisComputer(id);
    SimulatedDongle& dongle = *field->dongle(id);
    if (GetParam().leftByOurTestCut) {
        auto first = startChecker({id});
        for (int i = 0; i < 100 && !commands(id).contains(QStringLiteral("AT+PWMT2")); ++i)
            advance(0.05);
        ASSERT_TRUE(commands(id).contains(QStringLiteral("AT+VOLT5")));
        field->setUnreachable(id, true);
        field->peripheral(id)->dropLink();
        advance(90); // the check gives up; the cut's off-timer gives the power back
        first->destroy();
        delegate->checker.reset();
        runPending();
        field->setUnreachable(id, false);
    } else {
        dongle.connect();
        dongle.write("AT+VOLT5");
        dongle.disconnect();
    }
    ASSERT_TRUE(dongle.outputOn());
    ASSERT_TRUE(dongle.fiveVoltHold());

    laptop.unplugAdapter();
    const qsizetype before = field->commands(id).size();
    startChecker({id});
    advance(90);
    const QStringList second = field->commands(id).mid(before);
    ASSERT_TRUE(second.contains(QStringLiteral("AT+VOLT?")));
    EXPECT_EQ(second.contains(QStringLiteral("AT+VOLT0")), GetParam().leftByOurTestCut)
        << second.join(u' ').toStdString();
    EXPECT_EQ(dongle.fiveVoltHold(), !GetParam().leftByOurTestCut);
}

INSTANTIATE_TEST_SUITE_P(Holds, LeftFiveVoltHoldTest,
    ::testing::Values(LeftHoldCase {"leftByOurTestCut", true}, LeftHoldCase {"theDonglesOwn", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace voltaro::test
