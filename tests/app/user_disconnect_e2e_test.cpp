// The user's Disconnect, from the connected-device popup, lets go of the dongle for good while the
// laptop charges: nothing reconnects it behind the user's back until the user connects again or
// unplugs and plugs the adapter back in. Whole application on the demo world, in virtual time.
#include "automation/automation_orchestration.h"
#include "ble/ble_manager.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"
#include "support/fake_system_services.h"
#include "ui/limiter/connection_popup_model.h"
#include "ui/shell/scene_lifecycle.h"

#include <gtest/gtest.h>
#include <optional>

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

    // No link and no scan, nor a connection flow begun, for `seconds`; `each` runs every minute.
    template <class F> void staysDisconnected(int seconds, F each)
    {
        const auto linesBefore = log.lines().size();
        for (int s = 0; s < seconds; s += 5) {
            if (s % 60 == 0)
                each();
            advance(5);
            ASSERT_FALSE(rig->dongle().isConnected()) << "linked again " << s << " s after the user's disconnect";
            ASSERT_FALSE(MainEngineService::shared().isScanning) << "scanning " << s << " s after the disconnect";
        }
        const auto lines = log.lines();
        for (auto i = linesBefore; i < lines.size(); ++i)
            EXPECT_FALSE(lines[i].text.contains(QStringLiteral("Starting connection flow")))
                << lines[i].text.toStdString();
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

// Every way a connection could start behind the user's back, again and again for ten minutes
// while the laptop charges: none brings the dongle back. An unplug and a plug-in do.
enum class Path { reconnectionWatch, backgroundRefresh, wake, serviceStart, bluetoothOn, show };

class UserDisconnectPathTest : public UserDisconnectEndToEndTest, public ::testing::WithParamInterface<Path> {
protected:
    UserDisconnectPathTest() { context_.context().set<SleepWakeMonitor>(sleepWake); }

    void tryToReconnect()
    {
        switch (GetParam()) {
        case Path::reconnectionWatch:
        case Path::backgroundRefresh:
            break;
        case Path::wake:
            sleepWake->deliver(SystemPowerEvent::willSleep);
            advance(1);
            sleepWake->deliver(SystemPowerEvent::didWake);
            break;
        case Path::serviceStart:
            MainEngineService::shared().start();
            break;
        case Path::bluetoothOn:
            SimulatedBleWorld::current()->setAdapterState(BleManagerState::poweredOff);
            advance(2);
            SimulatedBleWorld::current()->setAdapterState(BleManagerState::poweredOn);
            break;
        case Path::show:
            window.emplace();
            window->willEnterForeground();
            window->didBecomeActive();
            break;
        }
    }

    std::shared_ptr<test::FakeSleepWakeMonitor> sleepWake = std::make_shared<test::FakeSleepWakeMonitor>();
    std::optional<SceneLifecycle> window;
};

TEST_P(UserDisconnectPathTest, NothingReconnectsUntilAnUnplugAndAPlugIn)
{
    startUnderControl();
    disconnectFromThePopup();
    // The background wake-ups are filed for the refresh, and for the wake, which runs them at once.
    if (GetParam() == Path::backgroundRefresh || GetParam() == Path::wake)
        fileBackgroundWakeUps();
    staysDisconnected(10 * 60, [&] { tryToReconnect(); });
    EXPECT_TRUE(MainEngineService::shared().userReleasedDevice);

    rig->host().unplugAdapter();
    advance(60);
    rig->host().plugAdapter();
    EXPECT_TRUE(advanceUntil(2 * 60, [&] { return controlling(); })) << "a real plug-in did not reconnect";
}

INSTANTIATE_TEST_SUITE_P(Paths, UserDisconnectPathTest,
    ::testing::Values(Path::reconnectionWatch, Path::backgroundRefresh, Path::wake, Path::serviceStart,
        Path::bluetoothOn, Path::show),
    [](const auto& info) {
        switch (info.param) {
        case Path::reconnectionWatch:
            return "reconnectionWatch";
        case Path::backgroundRefresh:
            return "backgroundRefresh";
        case Path::wake:
            return "wake";
        case Path::serviceStart:
            return "serviceStart";
        case Path::bluetoothOn:
            return "bluetoothOn";
        case Path::show:
            return "show";
        }
        return "";
    });

// The charger is taken out while the cut holds the output off, and the user disconnects: the
// let-go's output-on brings no adapter. The user plugs it in a minute or more later: a plug-in,
// which brings the dongle back under control.
class PlugInAfterTheLetGoTest : public UserDisconnectEndToEndTest, public ::testing::WithParamInterface<int> { };

TEST_P(PlugInAfterTheLetGoTest, IsAPlugIn)
{
    startApplication({.startLevel = 86, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling() && !rig->dongle().outputOn(); }))
        << "no cut above the limit";
    advance(30);
    rig->host().unplugAdapter();
    advance(30);
    disconnectFromThePopup();
    ASSERT_TRUE(advanceUntil(30, [&] { return rig->dongle().outputOn(); }))
        << "the let-go did not switch the output on";
    advance(GetParam());
    ASSERT_FALSE(rig->dongle().isConnected());
    rig->host().plugAdapter();
    EXPECT_TRUE(advanceUntil(2 * 60, [&] { return controlling(); }))
        << "the plug-in " << GetParam() << " s after the let-go was taken for the let-go's adapter";
}

INSTANTIATE_TEST_SUITE_P(SecondsAfterTheLetGo, PlugInAfterTheLetGoTest, ::testing::Values(60, 90));

// The user's own connect, from the window, the Manual Connection page or `voltaro ctl connect`,
// brings the dongle back and ends the disconnect.
enum class UserConnect { retryButton, manualPick, automation };

class UserConnectTest : public UserDisconnectEndToEndTest, public ::testing::WithParamInterface<UserConnect> { };

TEST_P(UserConnectTest, BringsTheDongleBack)
{
    startUnderControl();
    disconnectFromThePopup();
    advance(60);
    ASSERT_FALSE(controlling());
    switch (GetParam()) {
    case UserConnect::retryButton:
        MainEngineService::shared().startConnectionFlow(QStringLiteral("Manual retry button"), true);
        break;
    case UserConnect::manualPick: {
        const auto found = BLEManager::shared().centralManager->retrievePeripherals({rig->dongleIdentifier()});
        ASSERT_FALSE(found.empty());
        MainEngineService::shared().connectToDeviceManually(found.front(), found.front()->name());
        break;
    }
    case UserConnect::automation:
        AutomationOrchestration::shared().startConnectionFlow(QStringLiteral("MCP connect request"), false);
        break;
    }
    EXPECT_TRUE(advanceUntil(2 * 60, [&] { return controlling(); })) << "the user's connect did not reconnect";
    EXPECT_FALSE(MainEngineService::shared().userReleasedDevice);
}

INSTANTIATE_TEST_SUITE_P(Ways, UserConnectTest,
    ::testing::Values(UserConnect::retryButton, UserConnect::manualPick, UserConnect::automation),
    [](const auto& info) {
        switch (info.param) {
        case UserConnect::retryButton:
            return "retryButton";
        case UserConnect::manualPick:
            return "manualPick";
        case UserConnect::automation:
            return "automation";
        }
        return "";
    });

} // namespace
