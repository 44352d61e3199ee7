// The automation interface on a private session bus, served by the application's graph on the
// simulated dongle in virtual time.
#include "automation/automation_bus_fixture.h"

#include <QDBusMessage>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

class AutomationDBusTest : public test::AutomationBusTest {
protected:
    AutomationDBusTest()
        : AutomationBusTest(QStringLiteral("automation"))
    {
    }
};

TEST_F(AutomationDBusTest, ActionsAnswerWithTheirSentenceOrAnErrorCarryingIt)
{
    startRig({.startLevel = 50, .chargeLimit = 60});

    // 70 differs from the starting limit of 60, so the saved record proves the write, and it is a
    // multiple of 5, so the answer carries no rounding note.
    const QDBusMessage set = call(QStringLiteral("SetChargeLimit"), {70});
    ASSERT_EQ(set.type(), QDBusMessage::ReplyMessage) << set.errorMessage().toStdString();
    // Scheduling was on in the new record; the limit turns it off.
    EXPECT_EQ(text(set), QStringLiteral("Voltaro charge limit set to 70%. Scheduling was turned off."));
    EXPECT_EQ(savedRecord().chargeLimit, 70);

    const QDBusMessage refused = call(QStringLiteral("SetChargeLimit"), {0});
    ASSERT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QStringLiteral("com.voltaro.app.Automation.Error.InvalidArgument"));
    EXPECT_EQ(refused.errorMessage(), QStringLiteral("Please choose a charge limit between 1% and 100%."));

    const QDBusMessage unknownMode = call(QStringLiteral("SetPowerMode"), {QStringLiteral("full")});
    // A successful reply has an empty error name, so this also fails if the mode is accepted.
    EXPECT_EQ(unknownMode.errorName(), QStringLiteral("com.voltaro.app.Automation.Error.InvalidArgument"));

    const QDBusMessage stop = call(QStringLiteral("StopCharging"), {true});
    EXPECT_EQ(
        text(stop), QStringLiteral("Voltaro has stopped charging your device with buffered discharge mode enabled."));

    EXPECT_TRUE(call(QStringLiteral("IsConnected")).arguments().value(0).toBool());
    EXPECT_EQ(text(call(QStringLiteral("ConnectedDeviceIdentifier"))), uuidText(rig->dongleIdentifier()));
    // The answer holds two values, so the whole list is compared; the true passed to the stop
    // comes back as the second.
    const QDBusMessage buffered = call(QStringLiteral("BufferedDischargeMode"));
    EXPECT_EQ(buffered.arguments(), (QVariantList {true, true})) << "known, and on";
    // The stop shows as a limit of 0 in place of the 70 set earlier, although a caller asking for
    // 0 is refused. The space before the digit keeps 70 from matching.
    EXPECT_TRUE(text(call(QStringLiteral("DeviceStatusJSON"))).contains(QLatin1String("\"chargeLimit\": 0")));
}

TEST_F(AutomationDBusTest, ConnectAnswersLateWithTheOutcomeOfItsWait)
{
    startRig();
    const QDBusMessage already = call(QStringLiteral("Connect"));
    ASSERT_EQ(already.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(text(already).startsWith(QLatin1String("Already connected to Voltaro device ")));

    // This also puts the dongle out of reach; otherwise the connection service could restore the
    // link and the wait would end in success.
    disconnect();
    // The error arrives only when the wait ends, so the call keeps advancing virtual time, 0.25 s
    // per look, within its cap of 20 s of real time.
    const QDBusMessage timedOut = call(QStringLiteral("Connect"));
    ASSERT_EQ(timedOut.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(timedOut.errorName(), QStringLiteral("com.voltaro.app.Automation.Error.Timeout"));
    EXPECT_EQ(timedOut.errorMessage(), QStringLiteral("Connection attempt timed out. Please try again."));
    // The connection service keeps looking (scanning or verifying, by timing), but nothing connected.
    EXPECT_FALSE(call(QStringLiteral("IsConnected")).arguments().value(0).toBool());
}

TEST_F(AutomationDBusTest, ASecondInstanceCannotTakeTheName)
{
    buildGraph();
    // SetUp has already published the service from the server end, so the name is taken before
    // this one asks for it over the client connection.
    AutomationDBusService second(bus.client());
    QString why;
    EXPECT_FALSE(second.publish(why));
    EXPECT_TRUE(why.contains(QLatin1String("already running"))) << why.toStdString();
}

} // namespace
} // namespace voltaro
