// The manual switch takes the output over from the engine, on the whole application over the simulated
// dongle and laptop in virtual time: the output stays where the switch shows it, and its "Output off" is
// held by the dongle's own off-timer, renewed while the link holds, so that a link lost at any moment
// leaves the dongle off under a timer that gives the power back before the floor.
#include "common/battery_floor_levels.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class ManualSwitchTimerTest : public test::AppWorldTest {
protected:
    // The dongle out of reach for 8 hours with the laptop awake: the lowest level, and whether the
    // power came back.
    std::pair<double, bool> awayForEightHours()
    {
        SimulatedChaos chaos(rig->field(), rig->dongleIdentifier(), 0, 1);
        chaos.inject(SimulatedChaos::Kind::linkDrop, 8 * 3600);
        double lowest = 100;
        bool powerBack = false;
        for (int t = 0; t < 8 * 3600 - 60; t += 10) {
            advance(10);
            rig->host().update();
            lowest = std::min(lowest, rig->host().exactLevel());
            powerBack = powerBack || rig->dongle().outputOn();
        }
        EXPECT_FALSE(rig->dongle().isConnected()) << "the dongle came back before the run meant anything";
        chaos.stop();
        return {lowest, powerBack};
    }
};

TEST_F(ManualSwitchTimerTest, EnteredDuringACutTheOutputStaysOffUnderTheSwitchsOwnTimer)
{
    startApplication({.startLevel = 90, .chargeLimit = 80, .loadWatts = 10});
    ASSERT_TRUE(advanceUntil(10 * 60, [&] { return controlling() && !rig->dongle().outputOn(); }));
    ASSERT_NE(rig->dongle().timerMode(), 0) << "a held cut has the dongle's timer behind it";

    ASSERT_TRUE(enableManualSwitch());
    auto& flags = GlobalVoltaroState::shared();
    EXPECT_EQ(flags.manualSwitchPowerOn.get(), std::optional<bool>(false));

    // Long past any off-window the engine would have renewed: the output is still the switch's, held
    // off by the switch's own timer, which is renewed while the link holds.
    for (int minute = 0; minute < 30; ++minute) {
        advance(60);
        ASSERT_FALSE(rig->dongle().outputOn()) << "switched on by itself after " << minute << " min";
        ASSERT_EQ(rig->dongle().timerMode(), 2) << "no timer holds \"Output off\" after " << minute << " min";
    }
    EXPECT_EQ(flags.manualSwitchPowerOn.get(), std::optional<bool>(false));

    const auto [lowest, powerBack] = awayForEightHours();
    EXPECT_TRUE(powerBack) << "the switch's off outlived its link with nothing to end it";
    EXPECT_GE(lowest, 10.0);
}

// "Output off" chosen while charging, with the link gone the moment the dongle takes the switch-off,
// on a dongle that keeps a running timer on an output command and on one that ends it.
TEST_F(ManualSwitchTimerTest, OutputOffWhoseLinkGoesWithItGivesThePowerBack)
{
    for (const bool endsTimer : {false, true}) {
        SCOPED_TRACE(endsTimer ? "output command ends timer" : "timer runs on");
        startApplication({.startLevel = 70, .chargeLimit = 90, .loadWatts = 10, .outputCommandEndsTimer = endsTimer});
        ASSERT_TRUE(advanceUntil(10 * 60, [&] { return controlling() && rig->dongle().outputOn(); }));
        advance(60);
        ASSERT_TRUE(enableManualSwitch());
        const qsizetype from = rig->commandsReceived().size();
        NotificationCenter::shared().post(
            QStringLiteral("manualSwitchPowerStateChanged"), UserInfo {{QStringLiteral("powerOn"), false}});
        ASSERT_TRUE(advanceUntil(
            10, [&] { return rig->commandsReceived().mid(from).contains(QStringLiteral("AT+PWMT2")); }, 0.01))
            << "the switch-off never reached the dongle";
        EXPECT_FALSE(rig->dongle().outputOn());
        EXPECT_FALSE(rig->commandsReceived().mid(from).contains(QStringLiteral("AT+PIO20")))
            << "a bare output-off where the off-timer holds it";
        const auto [lowest, powerBack] = awayForEightHours();
        EXPECT_TRUE(powerBack) << "the switch's off outlived its link with nothing to end it";
        EXPECT_GE(lowest, 10.0);
        quit();
    }
}

} // namespace
