/*
 * Checks that the adapter voltage, which the host power layer gives in volts, comes back in
 * millivolts, and as an empty optional without external power or without a voltage.
 */
#include "engine/services/engine_commands_services.h"

#include "platform/power/simulated_power_source.h"
#include "platform/runtime/app_context.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using EngineCommandsServicesTest = test::VirtualTimeTest;

TEST_F(EngineCommandsServicesTest, AdapterVoltageComesFromTheHostPowerLayer)
{
    auto host = std::make_shared<SimulatedPowerSource>();
    // Registered before the first query, which takes no argument through which the host could be
    // passed.
    context_.context().set<PowerSourceProvider>(host);

    host->setExternalPower(false);
    EXPECT_EQ(command_layer::hostAdapterMillivolts(), std::nullopt);

    host->setExternalPower(true);
    // The 20.0 V set here has to come back as 20000.
    host->setAdapter(65.0, 20.0, 3.25);
    const auto details = PowerSourceProvider::shared().externalPowerAdapterDetails();
    ASSERT_TRUE(details);
    // A missing key stops the test here and prints the keys that are present.
    ASSERT_TRUE(details->contains(QStringLiteral("Voltage"))) << QStringList(details->keys()).join(',').toStdString();
    EXPECT_EQ(command_layer::hostAdapterMillivolts(), 20000);

    // A host that reports power but no voltage: unknown, so no app-side verdict can form.
    host->setAdapter(65.0, std::nullopt, std::nullopt);
    EXPECT_EQ(command_layer::hostAdapterMillivolts(), std::nullopt);
}

} // namespace
} // namespace voltaro
