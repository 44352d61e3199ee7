// The manual switch at the battery floor on the demo world, in virtual time: the floor switches the
// output on through the switch, but the switch, its card and the status card show the user's OFF
// and say that the floor keeps the power on, until the floor hands the output back at its release
// level. A user's ON meanwhile is the user's, and shown as such.
#include "common/charging_status_texts.h"
#include "common/global_voltaro_state.h"
#include "engine/decision/battery_floor.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"
#include "ui/control/manual_switch/manual_switch_section.h"
#include "ui/control/manual_switch/manual_switch_views_model.h"
#include "ui/control/status/charging_status_model.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

class ManualSwitchAtTheFloorTest : public test::AppWorldTest, public ::testing::WithParamInterface<bool> {
protected:
    // What the user sees: the section's badge and lit button, the status card's title and detail.
    struct Seen {
        QString badge;
        bool offLit = false;
        bool onLit = false;
        QString title;
        QString detail;
    };
    Seen seen(ManualSwitchSection& section) const
    {
        Seen s;
        s.badge = section.statusText();
        for (auto* button : section.findChildren<QPushButton*>()) {
            if (button->accessibleName() == QLatin1String("Output off"))
                s.offLit = button->isChecked();
            if (button->accessibleName() == QLatin1String("Output on"))
                s.onLit = button->isChecked();
        }
        const auto status = ChargingStatusCard::statusDisplay(QString(), ChargingStatusCard::liveInputs());
        s.title = status.title;
        s.detail = status.subtitle;
        return s;
    }
    bool outputOn() const { return rig->dongle().outputOn(); }
};

TEST_P(ManualSwitchAtTheFloorTest, TheSwitchShowsTheUsersChoiceWhileTheFloorKeepsThePowerOn)
{
    const bool userSwitchesOn = GetParam();
    namespace T = ChargingStatusTexts;
    startApplication({.startLevel = 7, .chargeLimit = 80, .loadWatts = 8});
    ASSERT_TRUE(advanceUntil(120, [&] { return controlling(); }));
    advance(5);
    ASSERT_TRUE(enableManualSwitch());
    ManualSwitchSection section;
    ManualSwitchViews::sectionSetPower(false);
    ASSERT_TRUE(advanceUntil(60, [&] { return !outputOn(); })) << "the switch did not cut at 7 %";
    Seen s = seen(section);
    EXPECT_EQ(s.badge, QStringLiteral("OFF"));
    EXPECT_EQ(s.detail, T::manualSwitchDetail(false));

    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return outputOn(); }, 10))
        << "the floor never switched the output on";
    advance(10);
    ASSERT_TRUE(BatteryFloor::shared().holdsPowerOn());
    const QString floorDetail = T::manualSwitchFloorDetail(BatteryFloor::statusLineText());
    s = seen(section);
    EXPECT_EQ(s.badge, QStringLiteral("OFF"));
    EXPECT_TRUE(s.offLit);
    EXPECT_FALSE(s.onLit);
    EXPECT_EQ(s.title, T::manualSwitchTitle(false));
    EXPECT_EQ(s.detail, floorDetail);
    EXPECT_EQ(ManualSwitchViews::currentLook().powerStatusLine,
        QStringLiteral("USB Power is ON: ") + BatteryFloor::statusLineText());

    if (userSwitchesOn) {
        ManualSwitchViews::sectionSetPower(true);
        advance(10);
        s = seen(section);
        EXPECT_EQ(s.badge, QStringLiteral("ON"));
        EXPECT_TRUE(s.onLit);
        EXPECT_EQ(s.title, T::manualSwitchTitle(true));
        EXPECT_EQ(s.detail, T::manualSwitchDetail(true));
        // Past the release level the user's ON stands.
        ASSERT_TRUE(advanceUntil(
            4 * 3600, [&] { return rig->host().exactLevel() >= BatteryFloor::kReleaseLevel + 2.0; }, 60));
        EXPECT_TRUE(outputOn());
        EXPECT_EQ(seen(section).badge, QStringLiteral("ON"));
        return;
    }
    // Looked at every 10 s up to the release level, where the floor hands the output back off:
    // the switch never shows ON, and the status card names the floor while it holds.
    bool shownOn = false;
    bool floorNamed = true;
    ASSERT_TRUE(advanceUntil(
        4 * 3600,
        [&] {
            const Seen now = seen(section);
            shownOn
                = shownOn || now.onLit || now.badge != QLatin1String("OFF") || now.title != T::manualSwitchTitle(false);
            if (outputOn() && BatteryFloor::shared().holdsPowerOn())
                floorNamed = floorNamed && now.detail == floorDetail;
            return !outputOn();
        },
        10))
        << "the switch was never handed back";
    EXPECT_FALSE(shownOn) << "the floor's ON was shown as the user's";
    EXPECT_TRUE(floorNamed);
    rig->host().update();
    EXPECT_GE(rig->host().exactLevel(), BatteryFloor::kReleaseLevel - 0.5);
    advance(10);
    s = seen(section);
    EXPECT_EQ(s.badge, QStringLiteral("OFF"));
    EXPECT_EQ(s.detail, T::manualSwitchDetail(false));
}

INSTANTIATE_TEST_SUITE_P(LeftOffOrSwitchedOn, ManualSwitchAtTheFloorTest, ::testing::Bool());

} // namespace
} // namespace voltaro
