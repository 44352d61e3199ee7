// "Output off" on the manual switch while the laptop charges holds at every power mode: the host's
// charging state lags the cut for a moment, and nothing that supervises the power (the watchdog,
// the voltage recovery, the USB-PD ramp, the fallback's retry) takes the zero watts that follow for
// a fault and switches the output back on. The whole application over the simulated dongle and
// laptop, in virtual time.
#include "app/quit_request.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

struct Mode {
    const char* name;
    int stored; // the power mode the user chose
    std::optional<PowerMode> applied; // what the engine applies once it charges at that mode, if it says
    bool charges; // the battery charges at this mode (at 5 V the laptop only runs from the adapter)
};

void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

class ManualSwitchOutputOffTest : public test::AppWorldTest, public ::testing::WithParamInterface<Mode> {
protected:
    bool poweredAtTheMode()
    {
        rig->host().update();
        const auto& mode = GetParam();
        return controlling() && rig->dongle().outputOn()
            && (mode.charges ? rig->host().reading().batteryWatts > 0 : rig->host().reading().batteryWatts >= 0)
            && (!mode.applied || rig->engine()->lastAppliedPowerMode.get() == mode.applied);
    }
};

TEST_P(ManualSwitchOutputOffTest, OutputOffHoldsForAnHour)
{
    // The laptop reports the end of charging a few seconds after the cut, as battery drivers do.
    startWorld({.startLevel = 40, .chargeLimit = 80, .chargingReportLagSeconds = 5});
    SettingsStore::shared().modifyCurrent([](SettingsStruct& s) { s.powerDeliveryMode = GetParam().stored; });
    launch();
    ASSERT_TRUE(advanceUntil(10 * 60, [&] { return poweredAtTheMode(); })) << "never powered at the mode";
    // Charging for a while at the mode, as a user would be when they reach for the switch.
    advance(5 * 60);
    ASSERT_TRUE(poweredAtTheMode());

    auto& flags = GlobalVoltaroState::shared();
    ASSERT_TRUE(enableManualSwitch());
    ASSERT_TRUE(rig->dongle().outputOn());

    // The watchdog answers the first reading of zero watts that comes while the host's charging
    // state still lags the cut: several presses, off and on again, and the last "off" held for an
    // hour.
    constexpr int kPresses = 7;
    const auto press = [](bool on) {
        NotificationCenter::shared().post(
            QStringLiteral("manualSwitchPowerStateChanged"), UserInfo {{QStringLiteral("powerOn"), on}});
    };
    for (int attempt = 0; attempt < kPresses; ++attempt) {
        SCOPED_TRACE(testing::Message() << "press " << attempt + 1);
        advance(0.25 * attempt);
        press(false);
        ASSERT_TRUE(advanceUntil(
            5, [&] { return !rig->dongle().outputOn(); }, 0.1))
            << "\"Output off\" never took";
        for (int tenth = 1; tenth <= 200; ++tenth) {
            advance(0.1);
            ASSERT_FALSE(rig->dongle().outputOn()) << "switched back on after " << tenth / 10.0 << " s";
        }
        if (attempt == kPresses - 1)
            break;
        press(true);
        ASSERT_TRUE(advanceUntil(60, [&] { return rig->dongle().outputOn(); })) << "\"Output on\" never took";
        advance(30);
    }
    for (int minute = 1; minute <= 60; ++minute) {
        advance(60);
        ASSERT_FALSE(rig->dongle().outputOn()) << "switched back on after " << minute << " min";
    }
    EXPECT_EQ(flags.manualSwitchPowerOn.get(), std::optional<bool>(false));
    EXPECT_TRUE(flags.manualSwitchModeEnabled.get());
    EXPECT_FALSE(log.contains("Power watchdog: Detected"));
}

INSTANTIATE_TEST_SUITE_P(PowerModes, ManualSwitchOutputOffTest,
    ::testing::Values(Mode {"basic", 1, std::nullopt, false}, Mode {"fullPD", 2, PowerMode::fullPD, true},
        Mode {"halfPD", 3, PowerMode::halfPD, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The session ends with "Output off" on the switch, by a logout (SIGTERM) or the user's quit (Ctrl-C),
// and the laptop runs on at 10 W with nobody watching (at the login screen, say): the dongle's one
// timer cycle cannot be off now and on for good, and its off-timer's last window ends with the output
// off, so the switch's "Output off" ends with the session. The output is switched on with no timer,
// as every let-go leaves it, and the laptop stays charged for 30 hours.
class ManualSwitchSessionEndTest : public test::AppWorldTest { };

TEST_F(ManualSwitchSessionEndTest, TheSessionsEndUnderOutputOffLeavesThePowerOn)
{
    struct Case {
        double level;
        int signal;
    };
    for (const Case c : {Case {60, SIGTERM}, Case {30, SIGINT}, Case {12, SIGTERM}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.level << " %, signal " << c.signal);
        QuitRequest::reset();
        startApplication({.startLevel = c.level, .chargeLimit = 80, .loadWatts = 10});
        ASSERT_TRUE(advanceUntil(10 * 60, [&] { return controlling() && rig->dongle().outputOn(); }));
        ASSERT_TRUE(enableManualSwitch());
        NotificationCenter::shared().post(
            QStringLiteral("manualSwitchPowerStateChanged"), UserInfo {{QStringLiteral("powerOn"), false}});
        ASSERT_TRUE(advanceUntil(
            10, [&] { return !rig->dongle().outputOn(); }, 0.1))
            << "\"Output off\" never took";
        advance(60);
        ASSERT_EQ(rig->dongle().timerMode(), 2) << "the switch's off-timer";

        QuitRequest::leaveDongle(QuitRequest::letsGo(c.signal));
        MainEngineService::shared().stop();
        advance(5);
        EXPECT_TRUE(rig->dongle().outputOn()) << "the session's end left the output off";
        EXPECT_EQ(rig->dongle().timerMode(), 0) << "a timer of ours outlives the session";
        EXPECT_EQ(QuitRequest::leftWithLine(rig->dongle().outputOn(), rig->dongle().timerMode()),
            QStringLiteral("Voltaro left with its output on, timer none (the manual switch's Output off holds only "
                           "while Voltaro runs)"));

        // Nobody watches for 30 hours.
        int lowest = 100;
        for (int minute = 0; minute < 30 * 60; ++minute) {
            advance(60);
            rig->host().update();
            lowest = std::min(lowest, rig->host().reading().level);
        }
        EXPECT_GE(lowest, 10) << "ran low on its charger";
        EXPECT_TRUE(rig->dongle().outputOn());
        quit();
    }
    QuitRequest::reset();
}

} // namespace
