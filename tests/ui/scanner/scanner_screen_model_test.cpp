// The scanner screen's state in virtual time: the status-text mapping, the connection-status and
// label branches, the appear hook, failures and the failed-state timer, the device row and the
// user's actions, each against a stand-in link and orchestration.
#include "common/notification_names.h"
#include "fake_scanner_services.h"
#include "platform/storage/user_defaults.h"
#include "stub_peripheral.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"
#include "ui/scanner/scanner_screen_model.h"

#include <gtest/gtest.h>

using namespace voltaro;
using S = ScannerState;

namespace {

// The endings matter: the last three characters are E5F, E60 and A60, and the test of duplicate
// names expects them as suffixes.
const QUuid kA = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E5F"));
const QUuid kB = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E60"));
const QUuid kC = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4A60"));

// The list entry and its stub peripheral share identifier and name, so a connection made through
// the entry is recorded under the same identifier.
DiscoveredDevice device(const QUuid& id, const QString& name)
{
    return {id, std::make_shared<test::StubPeripheral>(id, name), name, QString()};
}

// Each test gets a new model in waitingToStart with no link, engine, checker or scanner running.
// Services must be declared before model, which is created from it.
class ScannerScreenModelTest : public test::VirtualTimeTest {
protected:
    std::shared_ptr<test::FakeScannerServices> services = std::make_shared<test::FakeScannerServices>();
    std::shared_ptr<ScannerScreenModel> model = ScannerScreenModel::create(services);

    // Runs pending work after posting, so the expectations that follow see the model after it has
    // handled the notification.
    void post(const QString& name, const UserInfo& info = {})
    {
        NotificationCenter::shared().post(name, info);
        runPending();
    }
    // Sends the list the way the scanner does, as a notification entry. An empty vector is still
    // an entry, which differs from a notification without one.
    void listDevices(std::vector<DiscoveredDevice> devices)
    {
        UserInfo info;
        info.set(NotificationKeys::devices, std::move(devices));
        post(Notifications::scannerDidUpdateDeviceList, info);
    }
};

// The mapping needs no model, so it is tested without the fixture. An empty result means the text
// has no state of its own; what happens then depends on the engine and is covered by
// ConnectionStatusBranches.
TEST(ScannerStatusMapping, MapsTheFlowsTextsByWording)
{
    // Several rows are near misses. "Plug in to start" maps but "Plug in to start scanning"
    // doesn't, and "Scanning..." maps but "Scanning for Voltaro devices..." doesn't, so a looser
    // match would break them. "Disconnected" contains the word "connected" and must still give
    // disconnected, and "CHECKING saved" shows that case is ignored for that word.
    const struct {
        const char* text;
        std::optional<S> state;
    } cases[] = {
        {"Checking last device", S::connectingToLast},
        {"CHECKING saved", S::connectingToLast},
        {"Checking", std::nullopt}, // the word without its space
        {"Reconnecting to Voltaro", S::connecting},
        {"Connecting to device...", S::connecting},
        {"Connecting to Voltaro...", std::nullopt},
        {"Connected to Voltaro", S::connected},
        {"Plug in to start", S::waitingToStart},
        {"Plug in to start scanning", std::nullopt},
        {"Max scan attempts reached", S::waitingToStart},
        {"Disconnected", S::disconnected},
        {"Device disconnected", S::disconnected},
        {"Device connection failed. Trying next...", S::failed},
        {"Connection timed out", S::failed},
        {"No new Voltaro found", S::failed},
        {"Scanning...", S::scanning},
        {"Retrying scan...", S::scanning},
        {"Scanning for Voltaro devices...", std::nullopt},
        {"No devices found", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScannerScreenModel::scannerState(QString::fromUtf8(c.text)), c.state) << c.text;
}

// One model goes through all the steps, and each step starts from the state the one before left
// behind, so moving or removing a step changes what the later ones test. The second argument of
// applyConnectionStatus is the serial of the verification that sent the text, or empty when the
// text comes from elsewhere.
TEST_F(ScannerScreenModelTest, ConnectionStatusBranches)
{
    // Verification 7 is the current one; texts carrying any other serial are stale.
    services->checkerSerial = 7;
    services->checker = true;

    // A text of a replaced verification changes nothing.
    model->applyConnectionStatus(QStringLiteral("Scanning..."), 6);
    // "Scanning..." is a mapped text, so only the serial 6 can explain why the state didn't move.
    EXPECT_EQ(model->currentState(), S::waitingToStart);
    model->applyConnectionStatus(QStringLiteral("Scanning..."), 0); // one that is gone
    EXPECT_EQ(model->currentState(), S::waitingToStart);

    // "Phase " texts need a running checker and a connected link.
    model->applyConnectionStatus(QStringLiteral("Phase 2: Testing power OFF..."), 7);
    EXPECT_EQ(model->currentState(), S::waitingToStart);
    services->linked = true;
    // The same text and serial as before; the link alone makes the difference.
    model->applyConnectionStatus(QStringLiteral("Phase 2: Testing power OFF..."), 7);
    EXPECT_EQ(model->currentState(), S::verifying);
    EXPECT_EQ(model->currentStatusTitle(), "Phase 2: Testing power OFF...");
    EXPECT_EQ(model->currentStatusSubtitle(), "Checking the physical power connection");

    // While verifying only the checker's texts count.
    model->applyConnectionStatus(QStringLiteral("Scanning..."), std::nullopt);
    // An empty serial passes the check for stale texts, so it is the verifying state that holds
    // this one back.
    EXPECT_EQ(model->currentState(), S::verifying);
    model->applyConnectionStatus(QStringLiteral("Connecting to Voltaro 2..."), 7);
    // The checker's text has no mapped state, yet it moves the model to connecting. It isn't kept
    // as a custom text, so the title comes from the state.
    EXPECT_EQ(model->currentState(), S::connecting);
    EXPECT_FALSE(model->customStatusText());
    model->applyConnectionStatus(QStringLiteral("Verifying last device,\nVoltaro"), 7);
    EXPECT_EQ(model->currentState(), S::connecting);

    // Unmapped, without a running engine: the text becomes the title and the state stays.
    services->checker = false;
    model->applyConnectionStatus(QStringLiteral("Connected. Testing device..."), std::nullopt);
    // "Connected. Testing device..." begins like a finished connection but isn't one: it must not
    // move the model to connected.
    EXPECT_EQ(model->currentState(), S::connecting);
    EXPECT_EQ(model->currentStatusTitle(), "Connected. Testing device...");

    // A mapped text with a line feed stays the title.
    model->applyConnectionStatus(QStringLiteral("Connection failed\nretrying"), std::nullopt);
    EXPECT_EQ(model->currentState(), S::failed);
    EXPECT_EQ(model->currentStatusTitle(), "Connection failed\nretrying");
    model->applyConnectionStatus(QStringLiteral("Device connection failed. Trying next..."), std::nullopt);
    // Without a line feed the mapped text is dropped in favour of the failed state's own title,
    // which also replaces the two-line title from the step before.
    EXPECT_EQ(model->currentStatusTitle(), "Connection failed");
    EXPECT_EQ(model->currentStatusSubtitle(), "Connection failed - try moving closer to device");

    // Unmapped with the engine running: connected, and the signal strength is asked for.
    services->engine = true;
    // Empties the record so that the comparison below sees just the calls caused by the next text.
    services->calls.clear();
    model->applyConnectionStatus(QStringLiteral("No devices found"), std::nullopt);
    // With the engine running, the wording of an unmapped text no longer counts: even "No devices
    // found" means connected.
    EXPECT_EQ(model->currentState(), S::connected);
    EXPECT_EQ(model->currentStatusTitle(), "Connected to Voltaro");
    EXPECT_EQ(services->calls, QStringList {"requestSignalStrength"});

    // Connected ignores every further status text.
    model->applyConnectionStatus(QStringLiteral("Scanning..."), std::nullopt);
    EXPECT_EQ(model->currentState(), S::connected);
}

// Guards against a stale reading: once the flow is scanning again, the strength of the former link
// must not stay on screen.
TEST_F(ScannerScreenModelTest, MappedStatusOtherThanConnectedEmptiesTheSignalStrength)
{
    UserInfo rssi;
    rssi.set(NotificationKeys::rssi, QStringLiteral("-58 dBm"));
    post(Notifications::updateBluetoothPopup, rssi);
    EXPECT_EQ(model->deviceRSSI(), "-58 dBm");
    UserInfo status;
    status.set(NotificationKeys::statusText, QStringLiteral("Scanning..."));
    // This takes the notification route without a serial, so it also checks that a status text is
    // accepted when no verification is named.
    post(Notifications::controlViewConnectionStatusUpdate, status);
    EXPECT_EQ(model->currentState(), S::scanning);
    EXPECT_EQ(model->currentStatusTitle(), "Scanning the airwaves...");
    EXPECT_TRUE(model->deviceRSSI().isEmpty());
}

// Three sources in rising priority: no reading gives a general text, the last advertised value is
// shown with its origin, and a reading taken over the link replaces both.
TEST_F(ScannerScreenModelTest, ConnectedSubtitleNamesWhereTheSignalStrengthComesFrom)
{
    services->linked = true;
    services->engine = true;
    model->appear();
    EXPECT_EQ(model->currentStatusSubtitle(), "Device ready for control");
    // The subtitle is worked out when asked for: changing the field is enough, with no
    // notification in between.
    services->advertisedRssi = -61;
    EXPECT_EQ(model->currentStatusSubtitle(), "Signal strength: -61 dBm (last advertisement)");
    UserInfo rssi;
    rssi.set(NotificationKeys::rssi, QStringLiteral("-55 dBm"));
    post(Notifications::updateBluetoothPopup, rssi);
    EXPECT_EQ(model->currentStatusSubtitle(), "Signal strength: -55 dBm");
}

// A label text has to pass three checks before it means failure: the label's name, the wording,
// and the absence of a link. Each is tried in turn.
TEST_F(ScannerScreenModelTest, EngineLabelTextsMoveToFailedOnlyWithoutALink)
{
    const auto label = [&](const QString& name, const QString& text) {
        UserInfo info;
        info.set(NotificationKeys::labelName, name);
        info.set(NotificationKeys::text, text);
        post(Notifications::updateUILabel, info);
    };
    label(QStringLiteral("otherLabel"), QStringLiteral("Connection failed"));
    EXPECT_EQ(model->currentState(), S::waitingToStart);
    // The right label, but the text reports progress and not a failure.
    label(QStringLiteral("lblActionStatusLabel"), QStringLiteral("Scanning for Voltaro devices..."));
    EXPECT_EQ(model->currentState(), S::waitingToStart);
    label(QStringLiteral("lblActionStatusLabel"), QStringLiteral("Please replug your computer"));
    EXPECT_EQ(model->currentState(), S::failed);
    // The user has to act on this message, so its wording is kept as the title.
    EXPECT_EQ(model->currentStatusTitle(), "Please replug your computer");

    // The step before left the model in failed. Moving it away first makes an unwanted change to
    // failed visible below.
    model->updateState(S::connecting);
    services->linked = true;
    label(QStringLiteral("lblActionStatusLabel"), QStringLiteral("Connection timed out"));
    EXPECT_EQ(model->currentState(), S::connecting);
}

// The order of the rows matters, since they share one model and appear doesn't always set the
// retry title. The first row empties it, and the last expects "Rescan" from the row before. The
// last row also shows that a running checker wins over link, engine and scanner together.
TEST_F(ScannerScreenModelTest, AppearDerivesTheStateFromTheOrchestration)
{
    const struct {
        bool checker, linked, engine, scanner;
        S state;
        const char* retryTitle;
    } cases[] = {
        {false, true, true, false, S::connected, ""}, {false, false, false, true, S::scanning, "Start Scanning"},
        {false, false, false, false, S::waitingToStart, "Start Scanning"},
        {false, true, false, false, S::waitingToStart, "Rescan"},
        {true, true, true, true, S::connecting, "Rescan"}, // keeps the title of the row before
    };
    for (auto it = std::begin(cases); it != std::end(cases); ++it) {
        services->checker = it->checker;
        services->linked = it->linked;
        services->engine = it->engine;
        services->scanner = it->scanner;
        model->appear();
        EXPECT_EQ(model->currentState(), it->state) << it->checker << it->linked << it->engine << it->scanner;
        EXPECT_EQ(model->retryTitle(), QString::fromUtf8(it->retryTitle));
    }
}

// A failed dongle stays in the row for a moment so the user can see the failure, then leaves both
// the list and the set of failed identifiers.
TEST_F(ScannerScreenModelTest, FailedDongleLeavesTheRowAfterItsFailedLook)
{
    listDevices({device(kA, QStringLiteral("Voltaro")), device(kB, QStringLiteral("Voltaro 2"))});
    EXPECT_EQ(model->currentState(), S::scanning);
    UserInfo started;
    started.set(NotificationKeys::deviceID, kB);
    post(Notifications::deviceTestingStarted, started);
    EXPECT_EQ(model->testingDeviceID(), kB);

    UserInfo failed;
    // The failure carries its identifier under peripheralID, whereas the start of the test uses
    // deviceID.
    failed.set(NotificationKeys::peripheralID, kB);
    post(Notifications::scannerDidFailTestForDevice, failed);
    EXPECT_EQ(model->currentState(), S::failed);
    EXPECT_FALSE(model->testingDeviceID());
    EXPECT_FALSE(model->isActuallyTesting());
    EXPECT_TRUE(model->failedDeviceIDs().contains(kB));
    // Brackets the delay: both dongles are still listed at 0.7 s, and one is gone at 0.8 s.
    advance(0.7);
    EXPECT_EQ(model->discoveredDevices().size(), 2u);
    advance(0.1);
    ASSERT_EQ(model->discoveredDevices().size(), 1u);
    EXPECT_EQ(model->discoveredDevices()[0].id, kA);
    EXPECT_FALSE(model->failedDeviceIDs().contains(kB));

    // Without an identifier: failed, and the list stays.
    post(Notifications::scannerDidFailTestForDevice);
    // Longer than the removal delay, so a removal that was wrongly scheduled would have happened
    // by now.
    advance(1);
    EXPECT_EQ(model->currentState(), S::failed);
    EXPECT_EQ(model->discoveredDevices().size(), 1u);
}

// The failed state falls back to waiting after 10 s, counted from the latest failure. The second
// failure comes at 6 s, so the state holds at 15.9 s and is gone at 16.1 s; a timer counting from
// the first would have ended at 10 s.
TEST_F(ScannerScreenModelTest, FailedStateTimerCountsFromTheLastFailure)
{
    post(Notifications::scannerDidFailTestForDevice);
    advance(6);
    post(Notifications::scannerDidFailTestForDevice);
    advance(9.9);
    EXPECT_EQ(model->currentState(), S::failed);
    advance(0.2);
    EXPECT_EQ(model->currentState(), S::waitingToStart);
    EXPECT_EQ(model->retryTitle(), "Start Scanning");
    EXPECT_FALSE(model->failedStateTimerRunning());

    // With the link connected at expiry the state stays failed and no new timer starts.
    model->updateState(S::failed);
    services->linked = true;
    advance(11);
    EXPECT_EQ(model->currentState(), S::failed);
    EXPECT_FALSE(model->failedStateTimerRunning());

    // Disappearing stops the timer.
    services->linked = false;
    model->updateState(S::failed);
    model->disappear();
    advance(11);
    EXPECT_EQ(model->currentState(), S::failed);
}

// An end notification without a success entry is ignored, not taken as a failure: the dongle stays
// marked as under test until a complete one arrives.
TEST_F(ScannerScreenModelTest, TestingNotificationsNeedTheirEntries)
{
    UserInfo started;
    started.set(NotificationKeys::deviceID, kA);
    post(Notifications::deviceTestingStarted, started);
    UserInfo endedWithoutSuccess;
    endedWithoutSuccess.set(NotificationKeys::deviceID, kA);
    post(Notifications::deviceTestingEnded, endedWithoutSuccess);
    EXPECT_EQ(model->testingDeviceID(), kA);
    EXPECT_TRUE(model->isActuallyTesting());

    // The same entries plus success, so that entry alone decides the outcome.
    UserInfo ended = endedWithoutSuccess;
    ended.set(NotificationKeys::success, true);
    post(Notifications::deviceTestingEnded, ended);
    EXPECT_FALSE(model->testingDeviceID());
    EXPECT_TRUE(model->confirmedDeviceIDs().contains(kA));

    // An empty list while scanning keeps the state.
    model->updateState(S::scanning);
    listDevices({});
    EXPECT_EQ(model->currentState(), S::scanning);
}

// The steps build on each other: the link, engine and checker flags set for one event still hold
// for the next unless they are changed.
TEST_F(ScannerScreenModelTest, LinkAndEngineEvents)
{
    model->setManuallyConnectingDeviceID(kA);
    EXPECT_EQ(model->currentState(), S::connecting);
    services->linked = true;
    post(Notifications::controlEngineStopped);
    // The mark goes as soon as the engine stops, even though the state doesn't change.
    EXPECT_FALSE(model->manuallyConnectingDeviceID());
    EXPECT_EQ(model->currentState(), S::connecting); // the link is still up

    services->engine = true;
    post(Notifications::scannerSuccessfulConnection);
    EXPECT_EQ(model->currentState(), S::connected);

    services->linked = false;
    post(Notifications::peripheralDisconnected);
    // The engine flag is still set here, so losing the link is enough to leave connected.
    EXPECT_EQ(model->currentState(), S::waitingToStart);

    // Verification started moves to connecting only while the checker runs.
    post(Notifications::scannerDidStartVerification);
    EXPECT_EQ(model->currentState(), S::waitingToStart);
    services->checker = true;
    post(Notifications::scannerDidStartVerification);
    EXPECT_EQ(model->currentState(), S::connecting);
}

// The screen stays open while the link drops, so appear doesn't run again to fill in the title it
// emptied. The disconnection has to restore it, or the start button would be blank.
TEST_F(ScannerScreenModelTest, TheStartButtonHasATitleAfterALinkDropOnScreen)
{
    services->linked = true;
    services->engine = true;
    model->appear(); // connected: the retry title is emptied
    services->linked = false;
    services->engine = false;
    post(Notifications::peripheralDisconnected);
    ASSERT_TRUE(model->showsRetryTitle());
    EXPECT_EQ(model->startButtonTitle(), "Start Scanning");
}

// When two listed names are equal, the last three characters of the identifier are added to each.
// "Voltaro" with E5F becomes "Voltaro E5F", while a name that is unique stays as it is.
TEST_F(ScannerScreenModelTest, DuplicateNamesCarryTheirIdentifiersEnd)
{
    listDevices({device(kA, QStringLiteral("Voltaro")), device(kB, QStringLiteral("Voltaro")),
        device(kC, QStringLiteral("voltaro"))});
    const auto& list = model->discoveredDevices();
    EXPECT_EQ(model->displayName(list[0]), "Voltaro E5F");
    EXPECT_EQ(model->displayName(list[1]), "Voltaro E60");
    EXPECT_EQ(model->displayName(list[2]), "voltaro"); // case-sensitive

    // The suffix goes when the namesake leaves.
    listDevices({device(kA, QStringLiteral("Voltaro")), device(kC, QStringLiteral("voltaro"))});
    EXPECT_EQ(model->displayName(model->discoveredDevices()[0]), "Voltaro");
}

// The mark set by the first accepted tap blocks further taps, whether on another card or on the
// same one, so a single connection is requested.
TEST_F(ScannerScreenModelTest, CardTapConnectsOnceAndOnlyWithoutALink)
{
    listDevices({device(kA, QStringLiteral("Voltaro")), device(kB, QStringLiteral("Voltaro 2"))});
    const auto a = model->discoveredDevices()[0];
    const auto b = model->discoveredDevices()[1];

    // With a link up, a tap leaves no mark and so starts nothing.
    services->linked = true;
    model->handleCardTap(a);
    EXPECT_FALSE(model->manuallyConnectingDeviceID());
    services->linked = false;

    model->handleCardTap(b);
    EXPECT_EQ(model->manuallyConnectingDeviceID(), kB);
    EXPECT_EQ(model->currentState(), S::connecting);
    EXPECT_EQ(model->currentStatusTitle(), "Connecting...");
    // Once a dongle is marked, the row narrows to its card although two are listed.
    ASSERT_EQ(model->visibleDevices().size(), 1u);
    EXPECT_EQ(model->visibleDevices()[0].id, kB);
    model->handleCardTap(a);
    model->handleCardTap(b);
    // Three taps were made without a link, but the record holds one connection, to the dongle
    // tapped first.
    EXPECT_EQ(services->calls.filter("connectToDeviceManually"),
        QStringList {"connectToDeviceManually 5A3E0000-0000-4000-8000-0A1B2C3D4E60 Voltaro 2"});

    // The marked dongle leaves the list: the row is empty.
    listDevices({device(kA, QStringLiteral("Voltaro"))});
    // The other dongle is still listed; it isn't shown in place of the marked one, as that would
    // suggest the connection goes there.
    EXPECT_TRUE(model->visibleDevices().empty());
}

// A running engine gives disconnect whatever the state. With a link but no engine, the state and
// the mark decide: verifying gives cancel, failed gives the idle buttons, and connecting by hand
// gives disconnect.
TEST_F(ScannerScreenModelTest, ActionAreaFollowsLinkEngineAndState)
{
    const struct {
        bool linked, engine, checker, manual;
        S state;
        bool devices;
        ScannerScreenModel::ActionArea area;
    } cases[] = {
        {true, true, false, false, S::scanning, false, ScannerScreenModel::ActionArea::disconnect},
        {true, false, true, false, S::verifying, false, ScannerScreenModel::ActionArea::cancel},
        {true, false, true, false, S::failed, false, ScannerScreenModel::ActionArea::idleButtons},
        {true, false, false, true, S::connecting, false, ScannerScreenModel::ActionArea::disconnect},
        {false, false, false, false, S::failed, true, ScannerScreenModel::ActionArea::none},
        {false, false, false, false, S::connectingToLast, false, ScannerScreenModel::ActionArea::idleButtons},
    };
    for (const auto& c : cases) {
        services->linked = c.linked;
        services->engine = c.engine;
        services->checker = c.checker;
        // The mark comes before the state, because setting a mark moves the model to connecting
        // and would overwrite the state of the row.
        model->setManuallyConnectingDeviceID(c.manual ? std::optional<QUuid>(kA) : std::nullopt);
        model->updateState(c.state);
        listDevices(
            c.devices ? std::vector<DiscoveredDevice> {device(kA, "Voltaro")} : std::vector<DiscoveredDevice> {});
        EXPECT_EQ(model->actionArea(), c.area) << static_cast<int>(c.state);
    }
    // connectingToLast shows "Start Scanning" whatever the retry title; failed shows the retry title.
    services->linked = true;
    model->appear(); // link without engine: "Rescan"
    model->updateState(S::connectingToLast);
    EXPECT_EQ(model->startButtonTitle(), "Start Scanning");
    model->updateState(S::failed);
    EXPECT_EQ(model->startButtonTitle(), "Rescan");
}

// The recorders are created before the first action, so their counts run over the whole test: a
// later step expects the earlier total plus its own posts.
TEST_F(ScannerScreenModelTest, ActionsCallTheOrchestrationAndPost)
{
    test::NotificationRecorder disconnections(Notifications::userRequestedDisconnection);
    test::NotificationRecorder tabSwitches(Notifications::switchTabBarIndex);
    test::NotificationRecorder manualScans(QStringLiteral("startManualScan"));
    listDevices({device(kA, QStringLiteral("Voltaro"))});

    // Start: a link without an engine is dropped first.
    services->linked = true;
    model->start();
    EXPECT_EQ(model->currentState(), S::connecting);
    EXPECT_TRUE(model->discoveredDevices().empty());
    // The old link is dropped and the lists emptied before the new flow starts, so the flow
    // doesn't begin with leftovers of the last attempt.
    EXPECT_EQ(services->calls,
        (QStringList {"cancelLinkAttempt btnRetryAction", "clearDiscoveredLists",
            "startConnectionFlow Manual retry button manual"}));
    // ... but never a running engine.
    services->engine = true;
    services->calls.clear();
    model->updateState(S::connected);
    model->start();
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_EQ(model->currentState(), S::connected);

    // Disconnect with a running engine posts; without one drops the link itself.
    model->disconnect();
    // With the engine running, the model just announces the request and leaves the link alone, as
    // the empty call record shows. Its own state moves to waitingToStart at once, without waiting
    // for the link to drop.
    EXPECT_EQ(disconnections.posts.size(), 1u);
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_EQ(model->currentState(), S::waitingToStart);
    services->engine = false;
    model->disconnect();
    // Still one post: without an engine the request goes straight to the services. The disconnect
    // is marked as intentional first, so the mark is already set when the link goes down.
    EXPECT_EQ(disconnections.posts.size(), 1u);
    EXPECT_EQ(
        services->calls, (QStringList {"setIntentionalDisconnect", "cancelLinkAttempt user_requested_disconnect"}));

    // Cancel keeps the list; cancel-and-clear empties it.
    services->calls.clear();
    listDevices({device(kA, QStringLiteral("Voltaro"))});
    // Puts the model in a running scan, so that the return to waitingToStart is caused by
    // cancelFlow.
    model->updateState(S::scanning);
    model->cancelFlow();
    EXPECT_EQ(model->currentState(), S::waitingToStart);
    EXPECT_EQ(model->discoveredDevices().size(), 1u);
    model->cancelAndClear();
    EXPECT_TRUE(model->discoveredDevices().empty());
    // Both actions cancel the flow, giving one call each; clearing the list is the model's own
    // work and leaves the services' lists alone.
    EXPECT_EQ(services->calls, (QStringList {"cancelConnectionFlow", "cancelConnectionFlow"}));

    // Offline mode: the request and the control tab, on every press.
    model->tryOfflineMode();
    model->tryOfflineMode();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(ScannerScreenModel::offlineModeRequestKey));
    // Two presses, two posts: the second isn't swallowed because the request flag is already set.
    // Index 1 is the control tab.
    ASSERT_EQ(tabSwitches.posts.size(), 2u);
    EXPECT_EQ(tabSwitches.posts.back().get<int>(NotificationKeys::index), 1);

    // The picking column's Rescan: the mark goes and the orchestration is asked for a manual scan.
    model->setManuallyConnectingDeviceID(kA);
    model->requestManualScan();
    EXPECT_FALSE(model->manuallyConnectingDeviceID());
    // The request goes out as a notification, so the recorder sees it and not the services' call
    // list.
    EXPECT_EQ(manualScans.posts.size(), 1u);
}

// What fills the device area depends on the list, the link and the stored choice to hide the
// promotional section. The arrangement follows from the list and the link, plus the flag passed in
// for a wide layout.
TEST_F(ScannerScreenModelTest, DeviceAreaAndArrangement)
{
    // Nothing listed, promotional section not hidden: no panel.
    EXPECT_EQ(model->deviceArea(), ScannerScreenModel::DeviceArea::nothing);
    EXPECT_TRUE(model->showsAdvertisingSection());
    EXPECT_EQ(model->arrangement(false), ScannerScreenModel::Arrangement::status);
    UserDefaults::standard().set(ScannerScreenModel::dontShowAdvertisingKey, true);
    // Hiding the promotional section frees the place for the panel that says no devices were
    // found; the two are not shown together here.
    EXPECT_EQ(model->deviceArea(), ScannerScreenModel::DeviceArea::noDevicesPanel);
    EXPECT_FALSE(model->showsAdvertisingSection());

    listDevices({device(kA, QStringLiteral("Voltaro"))});
    // Set after the list, because a non-empty list moves a waiting model to scanning.
    model->updateState(S::failed);
    EXPECT_EQ(model->deviceArea(), ScannerScreenModel::DeviceArea::cards);
    EXPECT_TRUE(model->showsFailedPanel());
    EXPECT_EQ(model->arrangement(false), ScannerScreenModel::Arrangement::picking);
    // The wide flag takes precedence over picking, with the same list and state.
    EXPECT_EQ(model->arrangement(true), ScannerScreenModel::Arrangement::wide);

    // Listed dongles while one is connected: the status column, no cards.
    services->linked = true;
    // The dongle is still listed and the state is still failed; the link alone removes the cards.
    EXPECT_EQ(model->deviceArea(), ScannerScreenModel::DeviceArea::nothing);
    EXPECT_EQ(model->arrangement(false), ScannerScreenModel::Arrangement::status);

    // The values sit on the edges of the bands: 749 still gives the smallest scale, while 750 and
    // 850 already belong to the next one up.
    EXPECT_EQ(ScannerScreenModel::heightBandScale(749), 0.6);
    EXPECT_EQ(ScannerScreenModel::heightBandScale(750), 0.8);
    EXPECT_EQ(ScannerScreenModel::heightBandScale(850), 1.0);
}

} // namespace
