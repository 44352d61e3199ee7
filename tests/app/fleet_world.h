#pragma once

#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_manager.h"
#include "support/app_world.h"
#include "support/fleet_server_stand_in.h"
#include "support/https_test_server.h"

#include <optional>

namespace voltaro::test {

// The application on the demo world, its fleet link pointed at the fleet stand-in on loopback.
class FleetWorldTest : public AppWorldTest {
protected:
    FleetWorldTest()
    {
        QString why;
        EXPECT_TRUE(stand.listen(why)) << why.toStdString();
        auto endpoint = std::make_shared<FleetEndpoint>();
        endpoint->host = QStringLiteral("127.0.0.1");
        endpoint->port = stand.port();
        endpoint->extraTrustedAuthorities = {HttpsTestServer::testAuthority()};
        context_.context().set<FleetEndpoint>(endpoint);
    }

    // Virtual time in steps, letting every fleet request reach the stand-in and come back.
    template <class F> bool advanceUntil(double limit, F done, double step = 1.0)
    {
        for (double t = 0; t < limit; t += step) {
            if (done())
                return true;
            advance(step);
            // Real traffic over loopback: every request in flight gets its reply before virtual
            // time moves on past its time-out.
            pumpUntil(runtime(), [&] {
                runtime().runPending();
                return !FleetLinkManager::shared().statusRequestInFlight()
                    && !FleetLinkManager::shared().chargeEventsUploadInFlight();
            });
        }
        return done();
    }

    // Pairs with the stand-in's code for the device "dev-1"; empty when the pairing never ended,
    // else its error, if any.
    std::optional<std::optional<FleetError>> pairDevice()
    {
        stand.addPairingCode(QStringLiteral("ABCD2345"), {QStringLiteral("dev-1"), QStringLiteral("key-1"), {}});
        std::optional<std::optional<FleetError>> paired;
        auto pairing = FleetLinkManager::shared().pair(QStringLiteral("abcd2345"));
        pairing.start([&](Result<std::optional<FleetError>> r) { paired = r.value(); });
        pumpUntil(runtime(), [&] { return paired.has_value(); });
        return paired;
    }

    FleetServerStandIn stand;
};

} // namespace voltaro::test
