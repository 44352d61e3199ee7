// The manual switch takes the output over from the engine: whatever timer the engine had given the
// dongle is cleared with it, so the output stays where the switch shows it, on the whole application
// over the simulated dongle and laptop in virtual time.
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class ManualSwitchTimerTest : public test::AppWorldTest { };

TEST_F(ManualSwitchTimerTest, EnteredDuringACutTheOutputStaysOffWithNoTimerBehindIt)
{
    startApplication({.startLevel = 90, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(10 * 60, [&] { return controlling() && !rig->dongle().outputOn(); }));
    ASSERT_NE(rig->dongle().timerMode(), 0) << "a held cut has the dongle's timer behind it";

    auto& flags = GlobalVoltaroState::shared();
    for (int attempt = 0; attempt < 3 && !flags.manualSwitchModeEnabled.get(); ++attempt) {
        NotificationCenter::shared().post(
            Notifications::manualSwitchActiveStateChanged, UserInfo {{QStringLiteral("isActive"), true}});
        advance(5);
    }
    ASSERT_TRUE(flags.manualSwitchModeEnabled.get());
    EXPECT_EQ(flags.manualSwitchPowerOn.get(), std::optional<bool>(false));

    // Long past any off-window the engine would have renewed: the output is still the switch's.
    for (int minute = 0; minute < 30; ++minute) {
        advance(60);
        ASSERT_FALSE(rig->dongle().outputOn()) << "switched on by itself after " << minute << " min";
    }
    EXPECT_EQ(rig->dongle().timerMode(), 0);
    EXPECT_EQ(flags.manualSwitchPowerOn.get(), std::optional<bool>(false));
}

} // namespace
