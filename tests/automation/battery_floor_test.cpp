// The battery floor on the application's graph over the simulated dongle and laptop, in virtual
// time: whatever stops the charging (a limit of 0 from `voltaro ctl stop`, with or without buffered
// discharge, a fleet stop, a schedule that waits, the manual switch), a plugged-in laptop never runs
// flat on its charger, and the user is told once.
#include "automation/automation_fixture.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "engine/decision/battery_floor.h"
#include "platform/system/fake_local_notifications.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

class BatteryFloorTest : public test::AutomationTest {
protected:
    ~BatteryFloorTest() override
    {
        if (HasFailure() && qEnvironmentVariableIsSet("E2E_ECHO")) {
            for (const auto& line : log.lines())
                std::printf("%s\n", line.text.toUtf8().constData());
        }
    }

    // The demo's laptop, nearly empty, charging towards 80 % when the test stops it.
    void startNearlyEmpty(double level, int limit = 80, double loadWatts = 8)
    {
        buildGraph();
        AppContext::current().set<LocalNotifications>(notifications);
        startRig({.startLevel = level, .chargeLimit = limit, .loadWatts = loadWatts});
    }

    int floorNotices() const
    {
        return static_cast<int>(std::count_if(notifications->added.begin(), notifications->added.end(),
            [](const NotificationRequest& r) { return r.content.title == BatteryFloor::noticeTitle(); }));
    }
    int floorWarnings() const
    {
        const auto journal = log.journal();
        return static_cast<int>(std::count_if(journal.begin(), journal.end(), [](const test::LogCapture::Line& line) {
            return line.text.contains(QLatin1String("the power stays on until"));
        }));
    }

    struct Course {
        double lowest = 100;
        double highest = 0;
        int minutesAtOrBelowFloor = 0;
        bool statusSaidSo = false; // `voltaro ctl status` named the floor while it held the power on
    };
    Course run(double hours)
    {
        Course course;
        for (int minute = 0; minute < hours * 60; ++minute) {
            advance(60);
            rig->host().update();
            const double level = rig->host().exactLevel();
            course.lowest = std::min(course.lowest, level);
            course.highest = std::max(course.highest, level);
            course.minutesAtOrBelowFloor += level <= BatteryFloor::kFloorLevel ? 1 : 0;
            if (BatteryFloor::shared().holdsPowerOn())
                course.statusSaidSo = course.statusSaidSo || bridge.chargingStatusText() == BatteryFloor::statusText();
        }
        return course;
    }

    std::shared_ptr<test::FakeLocalNotifications> notifications = std::make_shared<test::FakeLocalNotifications>();
};

// Each way of keeping the output cut, with the record stored as that way leaves it. Six simulated
// hours: without the floor the laptop was flat after three.
enum class Stop { storedLimitZero, ctlStop, ctlStopBuffered, fleetStop, scheduleWaits };

class BatteryFloorStopTest : public BatteryFloorTest, public ::testing::WithParamInterface<Stop> { };

TEST_P(BatteryFloorStopTest, NoStopOrModeLetsAPluggedInLaptopRunFlat)
{
    const Stop stop = GetParam();
    // Buffered discharge holds the output at 5 V, which runs a light load without the battery: this
    // laptop draws more.
    startNearlyEmpty(9, stop == Stop::storedLimitZero ? 0 : 80, stop == Stop::ctlStopBuffered ? 20 : 8);
    switch (stop) {
    case Stop::storedLimitZero:
        break;
    case Stop::ctlStop:
    case Stop::ctlStopBuffered:
        ASSERT_TRUE(bridge.stopCharging(stop == Stop::ctlStopBuffered).ok());
        break;
    case Stop::fleetStop:
        ASSERT_TRUE(bridge.stopCharging(false, QStringLiteral("fleet-device-1")).ok());
        break;
    case Stop::scheduleWaits: {
        const auto scheduler = linkScheduler();
        scheduler->pending = true;
        scheduler->nextScheduleIn = 24 * 3600.0;
        break;
    }
    }
    ASSERT_EQ(savedRecord().chargeLimit, stop == Stop::scheduleWaits ? 80 : 0);

    const Course course = run(6);
    EXPECT_GE(course.lowest, BatteryFloor::kFloorLevel - 1.0);
    EXPECT_LE(course.minutesAtOrBelowFloor, 60) << "of 360 minutes";
    // Once above the floor again, the stop has its way: the laptop is not charged to the limit.
    EXPECT_LE(course.highest, BatteryFloor::kReleaseLevel + 1.5);
    EXPECT_TRUE(course.statusSaidSo);
    EXPECT_EQ(floorNotices(), 1);
    EXPECT_EQ(floorWarnings(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryStop, BatteryFloorStopTest,
    ::testing::Values(
        Stop::storedLimitZero, Stop::ctlStop, Stop::ctlStopBuffered, Stop::fleetStop, Stop::scheduleWaits));

// The manual switch holds the output where the user put it, except below the floor: there switching
// it off is refused.
TEST_F(BatteryFloorTest, TheManualSwitchCannotSwitchANearlyEmptyLaptopOff)
{
    startNearlyEmpty(5.5);
    ASSERT_TRUE(enableManualSwitch());
    NotificationCenter::shared().post(
        Notifications::manualSwitchPowerStateChanged, UserInfo {{QStringLiteral("powerOn"), false}});
    advance(30);
    EXPECT_TRUE(rig->dongle().outputOn()) << "switched off below the floor";
}

// The manual switch below the floor: the floor switches it on against the user's "off", and hands
// it back at the release level as the user left it: off again (until the next time the floor is
// reached), or on when the user switched it on meanwhile.
class BatteryFloorManualSwitchTest : public BatteryFloorTest, public ::testing::WithParamInterface<bool> { };

TEST_P(BatteryFloorManualSwitchTest, TheSwitchIsHandedBackAtTheReleaseLevel)
{
    const bool userSwitchesOn = GetParam();
    startNearlyEmpty(7);
    auto& flags = GlobalVoltaroState::shared();
    auto& center = NotificationCenter::shared();
    ASSERT_TRUE(enableManualSwitch());
    center.post(Notifications::manualSwitchPowerStateChanged, UserInfo {{QStringLiteral("powerOn"), false}});
    ASSERT_TRUE(advanceUntil(60, [&] { return !rig->dongle().outputOn(); })) << "the switch did not cut at 7 %";

    // Looked at every 10 s: the laptop charges about 1 % a minute once the floor switches it on.
    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return rig->dongle().outputOn(); }, 10))
        << "the floor never switched the output on";
    rig->host().update();
    EXPECT_LE(rig->host().exactLevel(), BatteryFloor::kFloorLevel + 1.5);
    if (userSwitchesOn) {
        center.post(Notifications::manualSwitchPowerStateChanged, UserInfo {{QStringLiteral("powerOn"), true}});
        advance(30);
        // The user's "on" stands past the release level, and "off" is the user's again there.
        ASSERT_TRUE(advanceUntil(
            4 * 3600, [&] { return rig->host().exactLevel() >= BatteryFloor::kReleaseLevel + 2.0; }, 60))
            << "the laptop never charged past the floor";
        EXPECT_TRUE(rig->dongle().outputOn());
        center.post(Notifications::manualSwitchPowerStateChanged, UserInfo {{QStringLiteral("powerOn"), false}});
        ASSERT_TRUE(advanceUntil(60, [&] { return !rig->dongle().outputOn(); })) << "past the floor, off is allowed";
    } else {
        // The floor's stretch ends at the release level, and the switch goes back off there.
        ASSERT_TRUE(advanceUntil(
            4 * 3600, [&] { return !rig->dongle().outputOn(); }, 60))
            << "the switch was never handed back";
        rig->host().update();
        EXPECT_GE(rig->host().exactLevel(), BatteryFloor::kReleaseLevel - 0.5);
        EXPECT_LE(rig->host().exactLevel(), BatteryFloor::kReleaseLevel + 1.5);
    }
    EXPECT_TRUE(flags.manualSwitchModeEnabled.get()) << "the switch stays the user's";
    // From then on the switch is off, as the user left it, except when the floor is reached again.
    rig->host().update();
    const double handedBackAt = rig->host().exactLevel();
    const Course course = run(4);
    EXPECT_GE(course.lowest, BatteryFloor::kFloorLevel - 1.0);
    EXPECT_LE(course.highest, std::max(handedBackAt, BatteryFloor::kReleaseLevel + 1.5) + 0.5);
    EXPECT_LT(course.minutesAtOrBelowFloor, 4 * 60 / 2) << "the floor held the laptop up";
    EXPECT_EQ(floorNotices(), 1);
}

INSTANTIATE_TEST_SUITE_P(LeftOffOrSwitchedOn, BatteryFloorManualSwitchTest, ::testing::Bool());

} // namespace
} // namespace voltaro
