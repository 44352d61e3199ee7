// The composition root wires every interface the engine and the subsystems look up, for the
// application on either backend and for the simulated demo, and the check names what is missing.
#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "app/wiring_check.h"
#include "connection/main_engine_service.h"
#include "engine/services/fleet_status_reporter.h"
#include "engine/services/power_delivery_services.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/secret_store.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Joins the entries into one string so that a failed comparison prints what is absent; a
// completely wired context gives an empty string.
std::string missing(AppContext& context)
{
    return missingImplementations(context).join(QStringLiteral("; ")).toStdString();
}

class WiringTest : public test::AppWorldTest { };

TEST_F(WiringTest, TheApplicationGraphImplementsEveryInterfaceOnEitherBackendAndGoesAtTeardown)
{
    Backends real = Backends::real();
    real.secrets = std::make_shared<InMemorySecretStore>(); // the desktop keyring is left alone
    for (auto backends : {real, Backends::simulated()}) {
        SCOPED_TRACE(backends.bluetooth == Backends::Bluetooth::simulated ? "simulated" : "real");
        // A fresh context for each pass keeps one backend's registrations from counting for the
        // other. Declared before the graph, it is destroyed after it.
        ScopedAppContext context;
        CompositionRoot graph(std::move(backends));
        graph.build();
        EXPECT_EQ(missing(context.context()), "");
        EXPECT_TRUE(wiringError(context.context()).isEmpty());

        graph.teardown();
        // Teardown has to empty the context: with n wired interfaces, n must now be reported
        // missing. A smaller number means a registration outlived the graph.
        EXPECT_EQ(missingImplementations(context.context()).size(), static_cast<qsizetype>(wiredInterfaces().size()))
            << "the teardown left registrations behind";
    }
}

TEST_F(WiringTest, TheSimulatedDemoRunsOnACompletelyWiredGraph)
{
    startApplication();
    // The engine can be null until virtual time has run, so the wiring is read once the demo is
    // up.
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; })) << "the demo engine never started";
    EXPECT_EQ(missing(AppContext::current()), "");
}

TEST_F(WiringTest, TheErrorNamesEveryMissingImplementation)
{
    // Starts from a full graph, so that the two resets account for everything reported.
    graph();
    AppContext::current().reset<PowerDeliveryServices>();
    AppContext::current().reset<FleetStatusReporter>();

    const QString error = wiringError(AppContext::current());
    EXPECT_TRUE(error.contains(QStringLiteral("power delivery and voltage supervision (PowerDeliveryServices)")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("the fleet link (FleetStatusReporter)"))) << error.toStdString();
    // The text checks would still pass if more names were listed; the exact count rules that out.
    EXPECT_EQ(missingImplementations(AppContext::current()).size(), 2);
}

} // namespace
} // namespace voltaro
