// The user's Disconnect, from the connected-device popup, lets go of the dongle for good while the
// laptop charges: nothing reconnects it behind the user's back until the user connects again or
// unplugs and plugs the adapter back in. Whole application on the demo world, in virtual time.
#include "sim/simulated_host.h"
#include "support/app_world.h"
#include "ui/limiter/connection_popup_model.h"
#include "ui/shell/scene_lifecycle.h"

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

// Above the limit the engine holds the output off, so the laptop sees no adapter, also when the
// window comes up and the service looks at the battery again. The let-go of the Disconnect switches
// the output on and the adapter appears: that is Voltaro's own doing, not a plug-in, and nothing
// looks for the dongle again until the adapter really goes and comes back.
TEST_F(UserDisconnectEndToEndTest, TheAdapterThatTheLetGoBringsBackIsNoPlugIn)
{
    startApplication({.startLevel = 86, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling() && !rig->dongle().outputOn(); }))
        << "no cut above the limit";
    advance(30);
    ASSERT_FALSE(rig->host().reading().externalPowerConnected);
    // The user brings the window up (the service looks at the battery again) and disconnects.
    SceneLifecycle window;
    window.willEnterForeground();
    advance(2);
    disconnectFromThePopup();
    const auto linesBefore = log.lines().size();
    for (int s = 0; s < 6 * 60; s += 5) {
        advance(5);
        ASSERT_FALSE(rig->dongle().isConnected()) << "linked again " << s << " s after the user's disconnect";
        ASSERT_FALSE(MainEngineService::shared().isScanning) << "scanning " << s << " s after the disconnect";
    }
    EXPECT_TRUE(rig->dongle().outputOn()) << "the let-go did not switch the output on";
    EXPECT_TRUE(rig->host().reading().externalPowerConnected);
    const auto lines = log.lines();
    for (auto i = linesBefore; i < lines.size(); ++i)
        EXPECT_FALSE(lines[i].text.contains(QStringLiteral("Starting connection flow"))) << lines[i].text.toStdString();

    rig->host().unplugAdapter();
    advance(60);
    rig->host().plugAdapter();
    EXPECT_TRUE(advanceUntil(5 * 60, [&] { return controlling(); })) << "a real plug-in did not reconnect";
}

} // namespace
