// The user's Disconnect, from the connected-device popup, lets go of the dongle for good while the
// laptop charges: nothing reconnects it behind the user's back until the user connects again or
// unplugs and plugs the adapter back in. Whole application on the demo world, in virtual time.
#include "sim/simulated_host.h"
#include "support/app_world.h"
#include "ui/limiter/connection_popup_model.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class UserDisconnectEndToEndTest : public test::AppWorldTest {
protected:
    void startUnderControl()
    {
        startApplication({.startLevel = 50, .chargeLimit = 80});
        advance(5 * 60);
        ASSERT_TRUE(rig->engine() && rig->engine()->initialQueriesComplete);
        ASSERT_TRUE(rig->dongle().isConnected());
    }

    void disconnectFromThePopup()
    {
        popup = ConnectionPopupModel::create(ConnectionPopupEnvironment::live());
        popup->appear();
        advance(2);
        ASSERT_TRUE(popup->canDisconnect());
        popup->disconnect();
    }

    std::shared_ptr<ConnectionPopupModel> popup;
};

// The service rebuilds its observers when an engine stops or a flow starts, so the running engine
// may hear the request before or after the service does; either way the disconnect stands.
class UserDisconnectOrderTest : public UserDisconnectEndToEndTest, public ::testing::WithParamInterface<bool> { };

TEST_P(UserDisconnectOrderTest, TheDisconnectStandsWhileChargingUntilTheAdapterIsPluggedAgain)
{
    startUnderControl();
    if (GetParam())
        MainEngineService::shared().setupNotificationObservers();
    disconnectFromThePopup();
    EXPECT_TRUE(MainEngineService::shared().userReleasedDevice);
    for (int minute = 0; minute < 60; ++minute) {
        advance(60);
        ASSERT_FALSE(controlling()) << "reconnected " << minute << " min after the user's disconnect";
    }
    EXPECT_TRUE(MainEngineService::shared().userReleasedDevice);

    // Unplugging and plugging in again ends the user's release: the dongle is back under control.
    rig->host().unplugAdapter();
    advance(2 * 60);
    rig->host().plugAdapter();
    advance(5 * 60);
    EXPECT_FALSE(MainEngineService::shared().userReleasedDevice);
    EXPECT_TRUE(controlling());
}

INSTANTIATE_TEST_SUITE_P(ObserverOrder, UserDisconnectOrderTest, ::testing::Bool(),
    [](const auto& info) { return info.param ? "serviceHearsItLast" : "serviceHearsItFirst"; });

} // namespace
