// What the automation interface answers on a private session bus, served by the application's
// graph on the simulated dongle in virtual time: the status right after a stop, and errors that
// quote a caller's argument.
#include "automation/automation_bus_fixture.h"
#include "automation/automation_ctl.h"

#include <QDBusMessage>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

class AutomationAnswersTest : public test::AutomationBusTest {
protected:
    AutomationAnswersTest()
        : AutomationBusTest(QStringLiteral("automation-answers"))
    {
        callStep = 0.05;
    }
};

// The laptop still reads as charging for a moment after the stop: the status says the pause is
// under way, never that it charges to 0 %.
TEST_F(AutomationAnswersTest, TheStatusRightAfterAStopSaysThePauseNotACharge)
{
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "stop --buffered" : "stop");
        if (!rig)
            startRig({.startLevel = 50, .chargeLimit = 80});
        ASSERT_TRUE(call(QStringLiteral("StartCharging")).type() == QDBusMessage::ReplyMessage);
        ASSERT_TRUE(
            advanceUntil(120, [&] { return text(call(QStringLiteral("ChargingStatus"))).startsWith("Charging"); }));
        const QString pause = buffered ? QStringLiteral("Buffered Discharge") : QStringLiteral("Standard Pause");

        ASSERT_EQ(call(QStringLiteral("StopCharging"), {buffered}).type(), QDBusMessage::ReplyMessage);
        const QString right = text(call(QStringLiteral("ChargingStatus")));
        EXPECT_FALSE(right.startsWith(QLatin1String("Charging"))) << right.toStdString();
        EXPECT_TRUE(right.contains(pause)) << right.toStdString();
        advance(120);
        const QString later = text(call(QStringLiteral("ChargingStatus")));
        EXPECT_TRUE(later.startsWith(QLatin1String("Paus")) && later.contains(pause)) << later.toStdString();
    }
}

// A caller's argument comes back as a short prefix, however long or garbled it is.
TEST_F(AutomationAnswersTest, ErrorsQuoteOnlyAShortPrefixOfTheCallersArgument)
{
    startRig();
    const struct {
        QString mode;
        QString quoted;
    } rows[] = {
        {QStringLiteral("full"), QStringLiteral("\"full\"")},
        {QString(100000, QLatin1Char('x')), QStringLiteral("\"%1…\" (100000 characters)").arg(QString(32, 'x'))},
        {QStringLiteral("a\nb") + QString(40, QLatin1Char('c')), QStringLiteral("\"a\\nb")},
    };
    for (const auto& row : rows) {
        const QDBusMessage reply = call(QStringLiteral("SetPowerMode"), {row.mode});
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QStringLiteral("com.voltaro.app.Automation.Error.InvalidArgument"));
        EXPECT_TRUE(reply.errorMessage().startsWith(QStringLiteral("Unknown power mode ") + row.quoted))
            << reply.errorMessage().left(200).toStdString();
        EXPECT_LT(reply.errorMessage().size(), 120);
    }

    // The command-line client quotes an unknown command the same way.
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    EXPECT_EQ(AutomationCtl::run({QString(100000, QLatin1Char('y'))}, bus.client(), outStream, errStream), 2);
    EXPECT_TRUE(err.startsWith(QStringLiteral("voltaro ctl: unknown command \"yyyy"))) << err.left(100).toStdString();
    EXPECT_LT(err.indexOf(QLatin1Char('\n')), 100);
}

} // namespace
} // namespace voltaro
