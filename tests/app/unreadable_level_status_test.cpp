// The demo's status line when the host's battery level cannot be read.
#include "app/simulation_rig.h"
#include "common/log_capture.h"
#include "engine/control_engine.h"
#include "platform/power/simulated_power_source.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/secret_store.h"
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
    }
    test::LogCapture log;
    std::shared_ptr<SimulationRig> rig;
};

TEST_F(UnreadableLevelStatusTest, TheStatusLineSaysTheLevelCannotBeRead)
{
    context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
    rig = SimulationRig::create({.startLevel = 50, .chargeLimit = 80});
    rig->start();
    auto* power = dynamic_cast<SimulatedPowerSource*>(AppContext::current().find<PowerSourceProvider>());
    ASSERT_NE(power, nullptr);
    power->setUnavailable(true);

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
