// A dongle that holds the laptop's power off at the limit and then goes out of range for longer
// than the quiet reconnection waits: the engine hands off and the connection service waits for a
// plug-in that cannot come while the output is off. The windowless application's refresh wake-up
// knows the cut as its own and takes the hold back once the dongle is in range again.
#include "app/app_delegate.h"
#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "common/charge_path_memory.h"
#include "common/log_capture.h"
#include "connection/main_engine_service.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class RememberedCutEndToEndTest : public test::VirtualTimeTest {
protected:
    ~RememberedCutEndToEndTest() override
    {
        wakeUps.reset();
        chaos.reset();
        if (rig) {
            MainEngineService::shared().stop();
            rig->stop();
        }
        runPending();
        rig.reset();
        graph.teardown();
    }

    template <class F> bool advanceUntil(double limit, F done, double step = 1.0)
    {
        for (double t = 0; t < limit; t += step) {
            if (done())
                return true;
            advance(step);
        }
        return done();
    }

    bool controlling() const { return rig->dongle().isConnected() && rig->engine() != nullptr; }
    bool cutRemembered() const { return ChargePathMemory::wasCutByUs(MainEngineService::shared().knownDeviceUUIDs()); }

    // The demo dongle powering a laptop above its limit, and the engine's confirmed cut.
    void holdAboveTheLimit(double level)
    {
        graph.build();
        rig = SimulationRig::create({.startLevel = level, .chargeLimit = 80}, graph);
        rig->start();
        MainEngineService::shared().start();
        ASSERT_TRUE(advanceUntil(180, [&] { return controlling() && cutRemembered(); }))
            << "the engine never confirmed its cut";
        ASSERT_FALSE(rig->dongle().outputOn());
        chaos = std::make_unique<SimulatedChaos>(rig->field(), rig->dongleIdentifier(), 0, 1);
    }

    test::LogCapture log;
    CompositionRoot graph {Backends::simulated()};
    std::shared_ptr<SimulationRig> rig;
    std::unique_ptr<AppDelegate> wakeUps;
    std::unique_ptr<SimulatedChaos> chaos;
};

TEST_F(RememberedCutEndToEndTest, TheRefreshWakeUpTakesBackAHoldThatNoEngineSupervises)
{
    holdAboveTheLimit(81);
    wakeUps = std::make_unique<AppDelegate>();
    wakeUps->registerBackgroundTasks();
    wakeUps->submitBackgroundRefreshTask();

    chaos->inject(SimulatedChaos::Kind::linkDrop, 10 * 60);
    advance(10 * 60);
    ASSERT_FALSE(chaos->anyActive());
    EXPECT_EQ(rig->engine(), nullptr) << "the engine handed off while the dongle was away";
    EXPECT_TRUE(cutRemembered());

    EXPECT_TRUE(advanceUntil(5 * 60, [&] { return controlling(); }))
        << "no control 5 minutes after the dongle came back";
    EXPECT_TRUE(log.contains("resuming supervision of the hold"));
}

// A dongle reset to factory settings restarts with its output on; the engine that reconnects cuts
// it again, and the host losing power right after that cut is the engine's own doing, not an
// unplug: the engine stays and the cut stays remembered.
TEST_F(RememberedCutEndToEndTest, TheCutAfterAFactoryResetIsNotTakenForAnUnplug)
{
    holdAboveTheLimit(91);
    chaos->inject(SimulatedChaos::Kind::factoryReset, 3);
    advance(3 * 60);
    EXPECT_FALSE(log.contains("CONFIRMED physical unplug"));
    EXPECT_TRUE(controlling());
    EXPECT_FALSE(rig->dongle().outputOn());
    EXPECT_TRUE(cutRemembered());
}

} // namespace
