// What the automation interface answers on a private session bus, served by the application's
// graph on the simulated dongle in virtual time: the status right after a stop, while the manual
// switch holds the output, the limit the laptop dongle was set to, and errors that quote a caller's
// argument.
#include "automation/automation_bus_fixture.h"
#include "automation/automation_ctl.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "sim/simulated_dongle.h"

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

// A power mode chosen while the manual switch holds the output waits for the switch, as one chosen
// in the window does, and the answer says so; the status says the switch holds the output. Once the
// switch is turned off the engine charges at the mode chosen.
TEST_F(AutomationAnswersTest, APowerModeChosenWhileTheManualSwitchHoldsTheOutputWaitsForTheSwitch)
{
    startRig({.startLevel = 30, .chargeLimit = 80});
    auto& dongle = rig->dongle();
    ASSERT_EQ(text(call(QStringLiteral("SetPowerMode"), {QStringLiteral("halfPD")})),
        QStringLiteral("Voltaro power mode set to Half Power Delivery."));
    ASSERT_TRUE(advanceUntil(120, [&] { return dongle.outputOn() && dongle.halfPower(); })) << "never at half power";

    auto& flags = GlobalVoltaroState::shared();
    auto post = [](const QString& name, const QString& key, bool value) {
        NotificationCenter::shared().post(name, UserInfo {{key, value}});
    };
    for (int attempt = 0; attempt < 3 && !flags.manualSwitchModeEnabled.get(); ++attempt) {
        post(Notifications::manualSwitchActiveStateChanged, QStringLiteral("isActive"), true);
        advance(5);
    }
    ASSERT_TRUE(flags.manualSwitchModeEnabled.get());
    ASSERT_TRUE(advanceUntil(10, [&] { return flags.manualSwitchPowerOn.get() == std::optional<bool>(true); }));
    EXPECT_EQ(text(call(QStringLiteral("ChargingStatus"))),
        QStringLiteral("Manual Switch: Power ON (charge limiting disabled - charging continuously)"));

    // Each mode, the last one chosen kept.
    EXPECT_EQ(text(call(QStringLiteral("SetPowerMode"), {QStringLiteral("basic")})),
        QStringLiteral("Voltaro power mode Basic 5V saved: Manual Switch holds the output, so it applies once Manual "
                       "Switch is turned off."));
    EXPECT_EQ(text(call(QStringLiteral("SetPowerMode"), {QStringLiteral("fullPD")})),
        QStringLiteral("Voltaro power mode Full Power Delivery saved: Manual Switch holds the output, so it applies "
                       "once Manual Switch is turned off."));
    EXPECT_EQ(savedRecord().powerDeliveryMode.value(), 2);
    for (int minute = 1; minute <= 25; ++minute) {
        advance(60);
        ASSERT_TRUE(dongle.outputOn() && dongle.halfPower() && dongle.pdLevel() == 2)
            << "changed behind the switch after " << minute << " min";
    }

    post(QStringLiteral("manualSwitchPowerStateChanged"), QStringLiteral("powerOn"), false);
    ASSERT_TRUE(advanceUntil(10, [&] { return !dongle.outputOn(); }));
    ASSERT_TRUE(advanceUntil(10, [&] { return flags.manualSwitchPowerOn.get() == std::optional<bool>(false); }));
    EXPECT_EQ(text(call(QStringLiteral("ChargingStatus"))),
        QStringLiteral("Manual Switch: Power OFF (charge limiting disabled - power manually turned off)"));

    post(Notifications::manualSwitchActiveStateChanged, QStringLiteral("isActive"), false);
    ASSERT_TRUE(advanceUntil(300, [&] {
        return !flags.manualSwitchModeEnabled.get() && dongle.outputOn() && !dongle.halfPower() && dongle.pdLevel() == 2
            && rig->engine()->lastAppliedPowerMode.get() == PowerMode::fullPD;
    })) << "never charged at full power once the switch was off";
    EXPECT_TRUE(text(call(QStringLiteral("ChargingStatus"))).startsWith(QLatin1String("Charging (to 80%)")));
}

// The laptop dongle takes its limit in steps of 5 %: the answer names the limit it was set to, the
// one the status shows.
TEST_F(AutomationAnswersTest, TheLimitAnswerNamesTheLimitThatWasSet)
{
    startRig({.startLevel = 50, .chargeLimit = 60});
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.chargingSchedulerEnabled = false; });
    const struct {
        int given;
        int set;
        const char* answer;
    } rows[] = {
        {83, 85, "Voltaro charge limit set to 85% (this Voltaro takes its limit in steps of 5%: the nearest to 83%)."},
        {82, 80, "Voltaro charge limit set to 80% (this Voltaro takes its limit in steps of 5%: the nearest to 82%)."},
        {70, 70, "Voltaro charge limit set to 70%."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given);
        EXPECT_EQ(text(call(QStringLiteral("SetChargeLimit"), {row.given})), QString::fromUtf8(row.answer));
        EXPECT_EQ(savedRecord().chargeLimit, row.set);
        EXPECT_TRUE(text(call(QStringLiteral("DeviceStatusJSON")))
                        .contains(QStringLiteral("\"chargeLimit\": %1").arg(row.set)));
    }
}

// A limit set from automation turns "Enable Scheduling" off: the answer says so when it was on,
// after the sentence that names the limit.
TEST_F(AutomationAnswersTest, TheLimitAnswerSaysThatSchedulingWasTurnedOff)
{
    startRig({.startLevel = 50, .chargeLimit = 60});
    const struct {
        int given;
        const char* answer;
    } rows[] = {
        {70, "Voltaro charge limit set to 70%. Scheduling was turned off."},
        {83,
            "Voltaro charge limit set to 85% (this Voltaro takes its limit in steps of 5%: the nearest to 83%). "
            "Scheduling was turned off."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given);
        SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.chargingSchedulerEnabled = true; });
        EXPECT_EQ(text(call(QStringLiteral("SetChargeLimit"), {row.given})), QString::fromUtf8(row.answer));
        EXPECT_FALSE(savedRecord().chargingSchedulerEnabled);
        // Already off: nothing more is said.
        EXPECT_EQ(
            text(call(QStringLiteral("SetChargeLimit"), {70})), QStringLiteral("Voltaro charge limit set to 70%."));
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
