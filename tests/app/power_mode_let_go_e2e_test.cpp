// The power mode the user chose is the one the dongle ends up holding: a choice made in the moments
// before a cut, whose commands the cut drops from the send queue, still reaches the dongle, and a
// quit or a logout leaves the output on at the chosen mode, also one chosen at that very instant.
// The whole application against the simulated dongle and laptop, in virtual time.
#include "app/quit_request.h"
#include "automation/voltaro_mcp_bridge.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/notification_center.h"
#include "support/app_world.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class PowerModeLetGoTest : public test::AppWorldTest {
protected:
    // Charging from 70 % toward 90 % at USB-PD.
    void chargeAtFullPD()
    {
        startApplication({.startLevel = 70, .chargeLimit = 90});
        ASSERT_TRUE(advanceUntil(600, [&] {
            return controlling() && rig->engine()->controlEngineRunning.get() && rig->dongle().outputOn()
                && rig->dongle().pdLevel() == 2;
        })) << "never charged at USB-PD";
        advance(30);
    }

    static void choose(MCPPowerMode mode) { ASSERT_TRUE(VoltaroMCPBridge::shared().setPowerMode(mode).ok()); }

    // On the 5 V path for 20 s, then USB-PD again: the ramp's commands still wait in the queue.
    void basicThenFullPD()
    {
        choose(MCPPowerMode::basic5V);
        advance(20);
        choose(MCPPowerMode::fullPD);
    }

    void cutAtTheLimit()
    {
        ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(60).ok());
        ASSERT_TRUE(advanceUntil(
            60, [&] { return controlling() && !rig->dongle().outputOn(); }, 0.1))
            << "no cut at 70 % of 60 %";
        advance(60);
    }

    // The last USB-PD level the dongle was told.
    QString lastPowerModeWrite() const
    {
        const QStringList taken = rig->commandsReceived();
        for (auto it = taken.crbegin(); it != taken.crend(); ++it)
            if (it->startsWith(QLatin1String("AT+PDMO")) && !it->endsWith(QLatin1Char('?')))
                return *it;
        return {};
    }

    static int shownPowerMode()
    {
        const QJsonObject device
            = QJsonDocument::fromJson(VoltaroMCPBridge::shared().deviceStatusJSON().toUtf8()).object();
        return device.value(QStringLiteral("powerDeliveryMode")).toInt(-1);
    }

    // The run ends: the user's quit, or a logout (a session's end with no shutdown announced).
    void letGo(bool byUser)
    {
        QuitRequest::leaveDongle(byUser);
        MainEngineService::shared().stop();
        advance(5);
    }
};

TEST_F(PowerModeLetGoTest, AModeChosenJustBeforeACutIsTheOneTheDongleIsLeftAt)
{
    for (const bool byUser : {true, false}) {
        SCOPED_TRACE(byUser ? "quit" : "logout");
        QuitRequest::reset();
        chargeAtFullPD();
        basicThenFullPD();
        advance(0.3);
        cutAtTheLimit();
        ASSERT_EQ(shownPowerMode(), 2);

        letGo(byUser);
        EXPECT_TRUE(rig->dongle().outputOn());
        EXPECT_EQ(lastPowerModeWrite().toStdString(), "AT+PDMO2");
        EXPECT_EQ(rig->dongle().pdLevel(), 2) << "the laptop is left on the 5 V path";
        quit();
    }
    QuitRequest::reset();
}

TEST_F(PowerModeLetGoTest, AModeChosenAtTheInstantOfALogoutIsWritten)
{
    const struct {
        const char* name;
        MCPPowerMode mode;
        int pdLevel;
    } cases[] = {{"fullPD after basic", MCPPowerMode::fullPD, 2}, {"basic", MCPPowerMode::basic5V, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRequest::reset();
        chargeAtFullPD();
        if (c.mode == MCPPowerMode::fullPD) {
            choose(MCPPowerMode::basic5V);
            ASSERT_TRUE(advanceUntil(60, [&] { return rig->dongle().pdLevel() == 1; })) << "the 5 V path was not taken";
            advance(60);
        }
        choose(c.mode);
        EXPECT_EQ(shownPowerMode(), c.pdLevel == 1 ? 1 : 2);
        letGo(false);
        EXPECT_TRUE(rig->dongle().outputOn());
        EXPECT_EQ(rig->dongle().pdLevel(), c.pdLevel);
        quit();
    }
    QuitRequest::reset();
}

// Once the cut ends, the dongle charges at the mode chosen before it.
TEST_F(PowerModeLetGoTest, AModeChosenJustBeforeACutGoesOutWhenChargingResumes)
{
    chargeAtFullPD();
    basicThenFullPD();
    advance(0.3);
    cutAtTheLimit();
    ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(90).ok());
    EXPECT_TRUE(advanceUntil(300, [&] { return rig->dongle().outputOn() && rig->dongle().pdLevel() == 2; }))
        << "the resume charges at " << lastPowerModeWrite().toStdString();
    EXPECT_EQ(shownPowerMode(), 2);
}

// The window's switch of buffered discharge, turned on and off again while the cut holds: the dongle
// ends at the mode the window shows, on the resume and at the quit alike.
TEST_F(PowerModeLetGoTest, BufferedDischargeToggledTwiceInAPauseEndsAtTheShownMode)
{
    const auto toggle = [&](bool on) {
        SettingsStore::shared().modifyCurrent([&](SettingsStruct& s) { s.bufferedDischargeWhilePaused = on; });
        NotificationCenter::shared().post(
            Notifications::bufferedDischargeModeChanged, UserInfo {{QStringLiteral("enabled"), on}});
        advance(30);
    };
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resume" : "quit");
        QuitRequest::reset();
        chargeAtFullPD();
        cutAtTheLimit();
        toggle(true);
        toggle(false);
        ASSERT_EQ(shownPowerMode(), 2);
        if (resume) {
            ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(90).ok());
            EXPECT_TRUE(advanceUntil(300, [&] { return rig->dongle().outputOn() && rig->dongle().pdLevel() == 2; }))
                << "the resume charges at " << lastPowerModeWrite().toStdString();
        } else {
            letGo(true);
            EXPECT_TRUE(rig->dongle().outputOn());
            EXPECT_EQ(rig->dongle().pdLevel(), 2);
        }
        quit();
    }
    QuitRequest::reset();
}

} // namespace
