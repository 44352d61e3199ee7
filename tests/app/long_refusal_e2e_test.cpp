// A dongle that refuses every connection for hours: meanwhile the demo's status line says plainly
// that nothing holds the limit, and once the dongle accepts again the application is back in
// control within minutes, however far its retries have backed off.
#include "sim/simulated_chaos.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class LongRefusalEndToEndTest : public test::AppWorldTest, public ::testing::WithParamInterface<double> {
protected:
    std::unique_ptr<SimulatedChaos> chaos;
};

TEST_P(LongRefusalEndToEndTest, ControlResumesWithinMinutesOnceTheDongleAcceptsAgain)
{
    const double refusal = GetParam();
    startApplication({.startLevel = 40, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(120, [&] { return rig->engine() != nullptr; }));
    advance(60);

    chaos = std::make_unique<SimulatedChaos>(rig->field(), rig->dongleIdentifier(), 0, 1);
    chaos->inject(SimulatedChaos::Kind::refusedConnection, refusal);
    advance(refusal - 60);
    EXPECT_FALSE(rig->dongle().isConnected());
    EXPECT_TRUE(rig->statusLine().contains(QStringLiteral("the limit is not held"))) << rig->statusLine().toStdString();

    advance(60);
    ASSERT_FALSE(chaos->anyActive());
    EXPECT_TRUE(advanceUntil(300, [&] { return controlling(); })) << "no control 5 minutes after the refusals ended";
    advance(60);
    EXPECT_FALSE(rig->statusLine().contains(QStringLiteral("not held"))) << rig->statusLine().toStdString();
}

// Seconds of refusal: within the first retries, and long enough for every retry ladder to back off.
INSTANTIATE_TEST_SUITE_P(Windows, LongRefusalEndToEndTest, ::testing::Values(10 * 60.0, 3 * 3600.0),
    [](const auto& info) { return std::to_string(static_cast<int>(info.param / 60)) + "min"; });

} // namespace
