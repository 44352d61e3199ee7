// The demo's status line when the host's battery level cannot be read.
#include "ble/ble_manager.h"
#include "platform/power/simulated_power_source.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class UnreadableLevelStatusTest : public test::AppWorldTest { };

TEST_F(UnreadableLevelStatusTest, TheStatusLineSaysTheLevelCannotBeRead)
{
    startWorld({.startLevel = 50, .chargeLimit = 80});
    graph().simulatedPower()->setUnavailable(true);
    // Without readings no dongle can prove that it powers this computer: the user picks it.
    auto& service = MainEngineService::shared();
    launch(); // not charging: it waits, though the radio's power-on starts a scan
    runPending();
    const auto picked = service.bleManager()->centralManager->retrievePeripherals({rig->dongleIdentifier()});
    ASSERT_EQ(picked.size(), 1u);
    service.connectToDeviceManually(picked.front(), QStringLiteral("Voltaro"));

    // Until the engine's first pass (its later safety stop on power it cannot account for is not
    // the concern here).
    for (int i = 0; i < 300 && !(rig->engine() && rig->engine()->batteryLevelUnreadable.get()); ++i)
        advance(0.1);
    ASSERT_NE(rig->engine(), nullptr);
    EXPECT_TRUE(rig->statusLine().contains(QStringLiteral("Battery level cannot be read")))
        << rig->statusLine().toStdString();
    EXPECT_FALSE(rig->commandsReceived().contains(QStringLiteral("AT+PIO21")));
    EXPECT_FALSE(rig->commandsReceived().contains(QStringLiteral("AT+PIO20")));
}

} // namespace
