#include "verify_test_fixture.h"

namespace voltaro::test {
namespace {

class DeviceCheckerLifecycleTest : public VerifyTest { };

TEST_F(DeviceCheckerLifecycleTest, EmptyListReportsAtStartAndKeepsTheMachineAwakeOnlyWhileRunning)
{
    auto checker = startChecker({});
    EXPECT_EQ(delegate->events, QStringList {QStringLiteral("noMoreDevices")});
    EXPECT_TRUE(delegate->isRunningAtNoMore);
    EXPECT_TRUE(logged(QStringLiteral("VoltaroDeviceChecker: No devices to check")));
    EXPECT_EQ(system.idle->reasons, QStringList {VoltaroDeviceChecker::backgroundTaskName});
    EXPECT_EQ(system.idle->held(), 0); // torn down by its owner inside the report
    EXPECT_FALSE(checker->isRunning());
    EXPECT_TRUE(checker->isConnectionConfirmed());
}

TEST_F(DeviceCheckerLifecycleTest, RunHoldsTheIdleInhibitorUntilDestroyed)
{
    const QUuid id = addDongle(QStringLiteral("Slow"), -60);
    field->setUnreachable(id, true);
    auto checker = startChecker({id});
    EXPECT_EQ(system.idle->held(), 1);
    advance(5);
    EXPECT_EQ(system.idle->held(), 1);
    checker->destroy();
    EXPECT_EQ(system.idle->held(), 0);
    checker->destroy();
    EXPECT_EQ(system.idle->reasons.size(), 1);
}

TEST_F(DeviceCheckerLifecycleTest, DestroyBeforeAnyCandidateSendsAndCancelsNothing)
{
    const QUuid id = addDongle(QStringLiteral("Any"), -60);
    auto checker = startChecker({id});
    checker->destroy();
    advance(5);
    EXPECT_EQ(field->peripheral(id)->connectRequestCount(), 0);
    EXPECT_FALSE(logged(QStringLiteral("Cancelling connection")));
    EXPECT_FALSE(checker->isRunning());
    EXPECT_TRUE(checker->isConnectionConfirmed());
}

// Torn down while the dongle's output is off: the output goes back on before the link is dropped,
// also when the sender wrote a command a moment ago and must wait before the next one.
TEST_F(DeviceCheckerLifecycleTest, DestroyWhileTheOutputIsCutSwitchesItBackOnFirst)
{
    const QUuid other = addDongle(QStringLiteral("Other"), -60);
    powerThisComputer(addDongle(QStringLiteral("Mine"), -80));
    auto checker = startChecker({other});
    advance(3.05); // the cut's arming was written at 3.0 s; "AT+LDLN0" is next at 3.2 s
    ASSERT_FALSE(field->dongle(other)->outputOn());
    ASSERT_TRUE(field->dongle(other)->fiveVoltHold());
    ASSERT_TRUE(checker->powerCutOutstanding());

    checker->destroy();
    advance(0.6); // "AT+VOLT0" goes at 3.6 s, "AT+PIO21" at 3.8 s
    EXPECT_TRUE(field->dongle(other)->outputOn());
    EXPECT_FALSE(field->dongle(other)->fiveVoltHold());
    EXPECT_EQ(commands(other).last(), QStringLiteral("AT+PIO21"));
    EXPECT_EQ(field->dongle(other)->timerMode(), 2);
    advance(0.2); // the output-on answered, the test cut's off-timer is cleared at 4.0 s
    EXPECT_EQ(commands(other).last(), QStringLiteral("AT+PWMT0"));
    EXPECT_EQ(field->dongle(other)->timerMode(), 0);
    EXPECT_TRUE(field->dongle(other)->outputOn());
    advance(0.5);
    EXPECT_EQ(field->peripheral(other)->state(), BlePeripheralState::connected);
    advance(0.1); // and the link 0.6 s after it
    EXPECT_EQ(field->peripheral(other)->state(), BlePeripheralState::disconnected);
    EXPECT_TRUE(logged(QStringLiteral("Cancelling connection (deviceChecker_verification_failed)")));

    const auto sent = commands(other).size();
    checker->destroy();
    checker.reset();
    delegate->checker.reset(); // the destructor runs destroy() once more
    advance(5);
    EXPECT_EQ(commands(other).size(), sent);
}

// The application ends (a quit, the session's end, a shutdown) as the test cut goes out, once the
// dongle has taken `written`: the paced queue writes nothing once the event loop is over, so the output
// goes back on in direct writes, with no timer and no 5 V hold, and nothing the test still had queued
// follows them, also while the loop turns on for a moment.
class DeviceCheckerEndTest : public VerifyTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(DeviceCheckerEndTest, EndingDuringTheTestCutPutsItBackAtOnce)
{
    const QString written = QString::fromLatin1(GetParam());
    const QUuid other = addDongle(QStringLiteral("Other"), -60);
    powerThisComputer(addDongle(QStringLiteral("Mine"), -80));
    auto checker = startChecker({other});
    for (int i = 0; i < 1000 && !commands(other).contains(written); ++i)
        advance(0.01);
    ASSERT_TRUE(commands(other).contains(written)) << commands(other).join(' ').toStdString();

    checker->putBackBeforeQuitting();
    runPending();
    const auto sent = commands(other).size();
    EXPECT_TRUE(field->dongle(other)->outputOn());
    EXPECT_EQ(field->dongle(other)->timerMode(), 0);
    EXPECT_FALSE(field->dongle(other)->fiveVoltHold());
    advance(5);
    EXPECT_TRUE(field->dongle(other)->outputOn()) << commands(other).mid(sent).join(' ').toStdString();
    EXPECT_EQ(field->dongle(other)->timerMode(), 0) << commands(other).mid(sent).join(' ').toStdString();
    EXPECT_FALSE(field->dongle(other)->fiveVoltHold()) << commands(other).mid(sent).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(TestCut, DeviceCheckerEndTest,
    ::testing::Values("AT+VOLT5", "AT+AAUT0", "AT+TMOF60", "AT+TMON65535", "AT+PWMT2"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param).substr(3); });

// Released by its owner without destroy(): the destructor does the same.
TEST_F(DeviceCheckerLifecycleTest, ReleasedWithoutDestroyStillRestoresTheOutput)
{
    const QUuid other = addDongle(QStringLiteral("Other"), -60);
    powerThisComputer(addDongle(QStringLiteral("Mine"), -80));
    startChecker({other});
    advance(3.2);
    ASSERT_FALSE(field->dongle(other)->outputOn());
    delegate->checker.reset();
    advance(1.4);
    EXPECT_TRUE(logged(QStringLiteral("VoltaroDeviceChecker: deinit called")));
    EXPECT_TRUE(field->dongle(other)->outputOn());
    EXPECT_EQ(field->peripheral(other)->state(), BlePeripheralState::disconnected);
}

TEST_F(DeviceCheckerLifecycleTest, StatusLinesGoToBothScreensInOrder)
{
    std::vector<QString> names;
    auto record = [&](const QString& name) {
        return NotificationCenter::shared().addObserver(name, [&names, name](const Notification& n) {
            names.push_back(name + " " + QString::number(n.userInfo.size()));
        });
    };
    auto a = record(Notifications::controlViewConnectionStatusUpdate);
    auto b = record(Notifications::scannerStatusUpdate);
    auto checker = VoltaroDeviceChecker::create({}, false, delegate, QStringLiteral("scan"), true);
    checker->updateUIStatus(QStringLiteral("Hello"));
    EXPECT_EQ(names,
        (std::vector<QString> {
            Notifications::controlViewConnectionStatusUpdate + " 2", Notifications::scannerStatusUpdate + " 1"}));
    const auto sender = statuses->posts.back().get<std::weak_ptr<VoltaroDeviceChecker>>(NotificationKeys::checker);
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->lock(), checker);
}

TEST_F(DeviceCheckerLifecycleTest, RegisteringTwiceObservesOnce)
{
    const QUuid id = addDongle(QStringLiteral("Slow"), -60);
    field->setUnreachable(id, true);
    auto checker = startChecker({id});
    advance(0.5);
    const auto count = NotificationCenter::shared().observerCount(Notifications::peripheralDisconnected);
    checker->registerNotifications();
    EXPECT_EQ(NotificationCenter::shared().observerCount(Notifications::peripheralDisconnected), count);
    power->setExternalPower(true); // one report: one abandoned attempt
    EXPECT_EQ(delegate->events.size(), 1);
}

} // namespace
} // namespace voltaro::test
