// The demo's status line when the host's battery level cannot be read.
#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "common/log_capture.h"
#include "engine/core/control_engine.h"
#include "platform/power/simulated_power_source.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class UnreadableLevelStatusTest : public test::VirtualTimeTest {
protected:
    ~UnreadableLevelStatusTest() override
    {
        if (rig)
            rig->stop();
        runPending();
        rig.reset();
        graph.teardown();
    }
    test::LogCapture log;
    CompositionRoot graph {Backends::simulated()};
    std::shared_ptr<SimulationRig> rig;
};

TEST_F(UnreadableLevelStatusTest, TheStatusLineSaysTheLevelCannotBeRead)
{
    graph.build();
    rig = SimulationRig::create({.startLevel = 50, .chargeLimit = 80}, graph);
    rig->start();
    graph.simulatedPower()->setUnavailable(true);

    for (int i = 0; i < 120 && !rig->engine(); ++i)
        advance(1);
    ASSERT_NE(rig->engine(), nullptr);
    advance(10); // the initial pass and the one of the set-up timer
    EXPECT_TRUE(rig->statusLine().contains(QStringLiteral("Battery level cannot be read")))
        << rig->statusLine().toStdString();
    EXPECT_FALSE(rig->commandsReceived().contains(QStringLiteral("AT+PIO21")));
    EXPECT_FALSE(rig->commandsReceived().contains(QStringLiteral("AT+PIO20")));
}

} // namespace
