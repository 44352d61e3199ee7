// Two dongles in range, only the first powering this laptop; the user's own pick of a dongle goes
// straight to control without the check. A cut that the laptop does not feel (it goes on charging,
// the dongle reports its output off) ends control of that dongle, gives it its power back, and the
// user is told; the laptop's own dongle keeps control through its cut, with nothing said.
#include "automation/voltaro_mcp_bridge.h"
#include "engine/events/plug_event_handlers.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "platform/system/fake_local_notifications.h"
#include "sim/simulated_dongle_field.h"
#include "support/app_world.h"

#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class CutNotFeltTest : public test::AppWorldTest {
protected:
    CutNotFeltTest() { backends.notifications = notifications; }

    bool told() const
    {
        return std::any_of(notifications->added.begin(), notifications->added.end(), [](const NotificationRequest& r) {
            return r.identifier == QLatin1String(PlugEventHandlers::kCutNotFeltNotificationId);
        });
    }

    std::shared_ptr<test::FakeLocalNotifications> notifications = std::make_shared<test::FakeLocalNotifications>();
};

TEST_F(CutNotFeltTest, ACutTheLaptopDoesNotFeelEndsControlAndTellsTheUser)
{
    const struct {
        const char* name;
        bool neighbours;
    } cases[] = {
        {"the neighbour's dongle", true},
        {"this laptop's dongle", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool neighbours = c.neighbours;
        notifications->added.clear();
        startWorld({.startLevel = 61, .chargeLimit = 90, .dongles = 2});
        const QUuid picked = rig->dongleIdentifiers().at(neighbours ? 1 : 0);
        launch();
        runPending();
        MainEngineService::shared().connectToDeviceManually(rig->field().peripheral(picked), QStringLiteral("Voltaro"));
        const auto controls = [&] {
            const auto engine = rig->engine();
            return engine && engine->controlEngineRunning.get() && engine->initialQueriesComplete
                && engine->lastConnectedPeripheralUUID == std::optional<QUuid>(picked);
        };
        ASSERT_TRUE(advanceUntil(120, controls, 0.5)) << "the pick never came to control";
        advance(10);
        const auto engine = rig->engine();
        ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(55).ok());
        ASSERT_TRUE(advanceUntil(
            30, [&] { return !rig->field().dongle(picked)->outputOn(); }, 0.1))
            << "no cut";

        // Past the window the cut is looked at in, and more.
        advance(60);
        if (neighbours) {
            EXPECT_FALSE(engine->controlEngineRunning.get()) << "control held a cut the laptop does not feel";
            EXPECT_TRUE(told());
            EXPECT_TRUE(rig->field().dongle(picked)->outputOn()) << "the neighbour's laptop is left without power";
            EXPECT_EQ(rig->field().dongle(picked)->timerMode(), 0);
            // The connection road then finds the laptop's own dongle, which holds the limit, and
            // leaves the neighbour's alone.
            const qsizetype seen = rig->field().commands(picked).size();
            const QUuid own = rig->dongleIdentifiers().at(0);
            const QRegularExpression cut(QStringLiteral(R"(^AT\+(PIO20|PWMT2|TMOF))"));
            EXPECT_TRUE(advanceUntil(900, [&] {
                const auto now = rig->engine();
                return now && now->controlEngineRunning.get()
                    && now->lastConnectedPeripheralUUID == std::optional<QUuid>(own) && !rig->dongle().outputOn();
            })) << "this laptop's own dongle never came to hold the limit";
            EXPECT_TRUE(rig->field().commands(picked).mid(seen).filter(cut).isEmpty()) << "the neighbour is cut again";
            EXPECT_EQ(notifications->added.size(), 1u);
        } else {
            EXPECT_TRUE(controls()) << "control of the laptop's own dongle ended at its cut";
            EXPECT_TRUE(engine->chargingIntentionallyPaused.get());
            EXPECT_FALSE(rig->dongle().outputOn());
            EXPECT_FALSE(told());
        }
        quit();
    }
}

} // namespace
