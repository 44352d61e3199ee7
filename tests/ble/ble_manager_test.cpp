#include "ble_test_fixture.h"

#include "common/global_voltaro_state.h"
#include "platform/runtime/notification_center.h"

namespace voltaro::test {
namespace {

// Commands and replies share this characteristic: the first test expects the manager's tx and rx
// pointers to be the same object.
const BleUuid kCommand = DongleIdentity::txCharacteristicUUID();

class BLEManagerTest : public BleLinkTest {
protected:
    // Counts since the last posted.clear(), so a test that cares about one phase clears the list
    // just before it.
    int posts(const QString& name) const { return static_cast<int>(std::count(posted.begin(), posted.end(), name)); }

    // Must stay declared before recorder. Members are destroyed in reverse order, so the observer
    // token goes first and its lambda does not outlive the list it appends to.
    QStringList posted;
    ObserverToken recorder
        = NotificationCenter::shared().addObserver(QString(), [this](const Notification& n) { posted << n.name; });
};

TEST_F(BLEManagerTest, FirstPowerOnHandsOverAtLaunchAndAcceptedLinkBecomesReady)
{
    EXPECT_EQ(orchestration->poweredOnReasons, QStringList {"Bluetooth powered on at app launch"});
    EXPECT_FALSE(AppLaunchState::shared().appJustLaunched);

    connectDongle(dongle);
    EXPECT_EQ(manager->connectionGeneration, 1u);
    EXPECT_TRUE(manager->isBLEConnected.get());
    EXPECT_FALSE(manager->connectionInProgress);
    // Two null pointers would also compare equal, so the assertion that follows is what gives this
    // check its meaning.
    EXPECT_EQ(manager->txCharacteristic, manager->rxCharacteristic);
    ASSERT_TRUE(manager->txCharacteristic);
    EXPECT_TRUE(dongle->isNotifying(kCommand));
    // The count has to be checked along with the order below: indexOf gives -1 for a missing name,
    // and -1 would pass as "earlier". If the second name were missing instead, the comparison
    // would fail as it should.
    EXPECT_EQ(posts(Notifications::peripheralConnected), 1);
    EXPECT_LT(posted.indexOf(Notifications::peripheralConnected),
        posted.indexOf(Notifications::peripheralCharacteristicsDiscovered));
    const auto& record = SettingsStore::shared().settings().front();
    EXPECT_EQ(record.deviceAddress, dongle->identifier());
    // The stored type is the short service UUID in lower-case hex, so 0xFFD6 becomes "ffd6".
    EXPECT_EQ(record.deviceType, QStringLiteral("ffd6"));
}

TEST_F(BLEManagerTest, ConnectRulesSupersedeAbandonAndNumberLinks)
{
    auto other = addDongle(QStringLiteral("Other"));
    connectDongle(dongle);
    // Held as a pointer so that the check below proves the same object survived, not merely that
    // some characteristic is present.
    const auto tx = manager->txCharacteristic;

    // Asking again for the live dongle keeps its characteristic and opens a new link number.
    manager->connectToPeripheral(dongle);
    EXPECT_EQ(manager->txCharacteristic, tx);
    EXPECT_EQ(manager->connectionGeneration, 2u) << "an already-connected peripheral is accepted at once";
    EXPECT_FALSE(manager->connectionInProgress);
    advance(0.5);

    // A request for another dongle gives the first one up before connecting.
    manager->connectToPeripheral(other);
    EXPECT_TRUE(manager->abandonedPeripheralIDs.contains(dongle->identifier()));
    EXPECT_TRUE(manager->intentionalDisconnect);
    EXPECT_FALSE(manager->isBLEConnected.get());
    EXPECT_FALSE(manager->txCharacteristic);
    EXPECT_TRUE(manager->connectionInProgress);
    // The switch has two phases: the old link is already cleared when connectToPeripheral returns,
    // while the new one needs this time to complete. The numbers run 1 for the first connect, 2
    // for the repeated request and 3 for the other dongle.
    advance(0.5);
    EXPECT_EQ(manager->blePeripheral.get()->identifier(), other->identifier());
    EXPECT_EQ(manager->connectionGeneration, 3u);

    // A completion for a given-up dongle is refused and cancelled.
    const int cancelsBefore = central->cancelCount(dongle->identifier());
    // Called directly to play a completion that arrives late, after the manager has moved on to
    // the other dongle. The link number must stay at 3, or the stale completion would count as a
    // new link.
    manager->centralDidConnect(*central, dongle);
    EXPECT_TRUE(logged("Rejecting unexpected connection " + uuidText(dongle->identifier())));
    EXPECT_EQ(central->cancelCount(dongle->identifier()), cancelsBefore + 1);
    EXPECT_EQ(manager->connectionGeneration, 3u);
}

TEST_F(BLEManagerTest, DeviceTypeComesOnlyFromTheDongleFamilyServices)
{
    // An adopted dongle reports all its services; a generic one listed last must not name the model.
    dongle->addService(BleUuid::fromShort(0x180A));
    // A second central makes the connection, so the dongle is already connected when the manager
    // meets it and the adoption path runs instead of a normal connect.
    auto other = world->makeCentral();
    other->connect(dongle);
    advance(0.2);
    world->setAdapterState(BleManagerState::poweredOn); // a later power-on adopts it as it is
    advance(1.0);
    EXPECT_EQ(SettingsStore::shared().settings().front().deviceType, QStringLiteral("ffd6"));
    EXPECT_EQ(posts(Notifications::peripheralConnected), 1);
    // A missing service list becomes an empty one, so the size check fails cleanly instead of
    // reading an empty optional.
    const auto services = dongle->services().value_or(std::vector<std::shared_ptr<BleService>> {});
    EXPECT_EQ(services.size(), 2u) << "all services were discovered";
}

TEST_F(BLEManagerTest, AdoptingAConnectedDongleRebuildsCharacteristicsAndNotifications)
{
    // Another central holds the dongle connected with its services known; our references are stale.
    auto other = world->makeCentral();
    other->connect(dongle);
    advance(0.2);
    dongle->discoverServices(std::nullopt);
    runPending();
    ASSERT_EQ(dongle->state(), BlePeripheralState::connected);
    ASSERT_TRUE(dongle->services());
    // Drops what was posted during setup, so the count below covers the adoption alone.
    posted.clear();

    // Sampled inside the observer, at the moment of the announcement. Looking at the
    // characteristic after advance would show that it is ready, but not that it was ready first.
    bool readyWhenAnnounced = false;
    auto token = NotificationCenter::shared().addObserver(Notifications::peripheralConnected, [&](const Notification&) {
        readyWhenAnnounced = manager->txCharacteristic && manager->txCharacteristic->isNotifying();
    });
    world->setAdapterState(BleManagerState::poweredOn); // a later power-on report
    advance(0.5);
    EXPECT_EQ(posts(Notifications::peripheralConnected), 1);
    EXPECT_TRUE(readyWhenAnnounced) << "announced only once the characteristic is found and subscribed again";
    EXPECT_TRUE(dongle->isNotifying(kCommand));
    EXPECT_EQ(manager->connectionGeneration, 0u) << "adoption does not open a new link number";
    // Two reasons: the one from launch and the one from this adoption.
    EXPECT_EQ(orchestration->poweredOnReasons.size(), 2);
    EXPECT_EQ(
        orchestration->poweredOnReasons.last(), QStringLiteral("Restored already-connected peripheral after wake"))
        << "handed over once the rebuilt link is announced";
}

TEST_F(BLEManagerTest, PowerOffDropsTheLinkAndPowerOnHandsOver)
{
    connectDongle(dongle);
    world->setAdapterState(BleManagerState::poweredOff);
    runPending();
    // Power-off clears the current peripheral and the discovery list but keeps intendedPeripheral,
    // so the manager still knows which dongle was wanted.
    EXPECT_FALSE(manager->blePeripheral.get());
    EXPECT_FALSE(manager->isBLEConnected.get());
    EXPECT_TRUE(manager->peripherals.empty());
    EXPECT_TRUE(manager->intendedPeripheral);

    // The hand-over takes one of two routes. While the orchestration is running, the power-on goes
    // out as a notification; when it is not, the orchestration receives the call itself with a
    // reason. Setting poweredOn a second time counts as a fresh report, so no power-off is needed
    // in between.
    orchestration->running = true;
    world->setAdapterState(BleManagerState::poweredOn);
    runPending();
    EXPECT_EQ(posts(Notifications::requestHandleBluetoothPoweredOn), 1);
    orchestration->running = false;
    world->setAdapterState(BleManagerState::poweredOn);
    runPending();
    EXPECT_EQ(orchestration->poweredOnReasons.last(), QStringLiteral("Bluetooth powered on, no control engine"));
}

// BlueZ is asked which dongles it holds connected without waiting; an answer that comes after
// Bluetooth went off again is not acted on.
TEST_F(BLEManagerTest, AnAnswerThatComesAfterBluetoothWentOffIsDropped)
{
    dongle->setSystemConnected(true);
    const auto reasons = orchestration->poweredOnReasons.size();
    // Both changes are made before runPending, so the answer to the first is still outstanding
    // when the second takes effect. Running pending work between them would test an ordinary
    // adoption instead.
    world->setAdapterState(BleManagerState::poweredOn);
    world->setAdapterState(BleManagerState::poweredOff);
    runPending();
    EXPECT_FALSE(manager->intendedPeripheral);
    EXPECT_EQ(orchestration->poweredOnReasons.size(), reasons) << "no hand-over for a power-on that is over";
}

TEST_F(BLEManagerTest, AdoptedDongleThatNeverConnectsTimesOutAndHandsOver)
{
    dongle->setSystemConnected(true);
    // The connection request is accepted but never completes, which leaves the timeout as the way
    // out.
    dongle->setConnectionBehaviour(SimulatedPeripheral::ConnectionBehaviour::ignore);
    world->setAdapterState(BleManagerState::poweredOn);
    // The two steps bracket a 15 s limit: at 14.9 s the dongle is still wanted, at 15.1 s it has
    // been given up. A changed timeout needs both numbers moved.
    advance(14.9);
    EXPECT_TRUE(manager->intendedPeripheral);
    advance(0.2);
    EXPECT_FALSE(manager->intendedPeripheral);
    EXPECT_FALSE(manager->blePeripheral.get());
    EXPECT_EQ(
        orchestration->poweredOnReasons.last(), QStringLiteral("Restoring already-connected peripheral timed out"));
}

TEST_F(BLEManagerTest, DonglesBlueZHoldsConnectedAreAdoptedAtLaunch)
{
    // A fresh start: the first power-on takes over a dongle the system still has connected.
    context_.context().reset<BLEManager>();
    AppLaunchState::shared().appJustLaunched = true;
    dongle->setSystemConnected(true);
    QList<std::int64_t> restoredCounts;
    auto token
        = NotificationCenter::shared().addObserver(BLEManager::stateRestoredNotification, [&](const Notification& n) {
              // The fallback of -1 keeps a post without a count apart from one that reports zero
              // peripherals.
              restoredCounts << n.userInfo.get<std::int64_t>(QStringLiteral("peripheralCount")).value_or(-1);
          });
    // The observer above has to be in place before this creates the new manager. The restore post
    // comes on a later turn, which is why clearing the list here does not lose it.
    manager = BLEManager::sharedPtr();
    posted.clear();
    advance(0.5);
    ASSERT_EQ(posts(BLEManager::stateRestoredNotification), 1);
    EXPECT_EQ(restoredCounts, QList<std::int64_t> {1});
    EXPECT_EQ(posts(Notifications::peripheralConnected), 1);
    EXPECT_EQ(manager->blePeripheral.get()->identifier(), dongle->identifier());
    EXPECT_EQ(orchestration->poweredOnReasons.last(), QStringLiteral("Bluetooth powered on at app launch"));
}

TEST_F(BLEManagerTest, GattFailureDropsTheLinkAndReportsIt)
{
    // Stays empty until the failure is posted, so the assertion below tells "not posted" from
    // "posted without details" and guards the access after it.
    std::optional<UserInfo> failure;
    auto token = NotificationCenter::shared().addObserver(
        BLEManager::peripheralConnectionFailedNotification, [&](const Notification& n) { failure = n.userInfo; });
    // Has to be set before connecting, since discovery starts as part of bringing the link up. The
    // dongle ends among the abandoned ones, whose late completions are refused.
    dongle->setServiceDiscoveryError(BleError {QStringLiteral("boom")});
    connectDongle(dongle);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(QStringLiteral("error")));
    EXPECT_TRUE(logged("BLEManager: GATT discovery failed (boom) - dropping link"));
    EXPECT_TRUE(manager->abandonedPeripheralIDs.contains(dongle->identifier()));
    EXPECT_EQ(posts(Notifications::peripheralConnected), 0);
}

// The gate depends on the firmware version: unknown is refused, 12 is refused, 13 is accepted.
// Three requests for the same command therefore give a single write and a single sent report.
TEST_F(BLEManagerTest, WriteGateRefusesWithoutReportingTheCommandAsSent)
{
    QList<QByteArray> written;
    dongle->setWriteHandler(kCommand, [&](const QByteArray& d) { written << d; });
    connectDongle(dongle);

    bool didSend = false;
    manager->messageSender->enqueueMessages(
        {QStringLiteral("AT+DFU1")}, [] { return true; }, [&](const QString&) { didSend = true; });
    advance(0.3);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(senderDelegate->sent.isEmpty()) << "a refused command is not reported as sent";
    EXPECT_FALSE(didSend);
    EXPECT_TRUE(logged("BLEManager: not sending AT+DFU1 - unit firmware not yet reported does not take it"));

    // The line ending is part of the reply and must not stop the version from being read as 12.
    reply("OK+FWVR:12\r\n");
    manager->sendMessage(QStringLiteral("AT+DFU1"), QStringLiteral("test"));
    advance(0.3);
    EXPECT_TRUE(logged("unit firmware v12 does not take it"));
    reply("OK+FWVR:13");
    manager->sendMessage(QStringLiteral("AT+DFU1"), QStringLiteral("test"));
    advance(0.3);
    EXPECT_EQ(written, QList<QByteArray> {"AT+DFU1"});
    EXPECT_EQ(senderDelegate->sent, QStringList {"AT+DFU1"});

    // Without a characteristic nothing is written, and nothing is reported as sent.
    manager->txCharacteristic.reset();
    manager->sendMessage(QStringLiteral("AT+STAT?"), QStringLiteral("test"));
    advance(0.3);
    EXPECT_EQ(senderDelegate->sent, QStringList {"AT+DFU1"});
}

TEST_F(BLEManagerTest, ChargeDeadlineNeedsTheReportOfThisLink)
{
    connectDongle(dongle);
    // Before any capability reply the command is refused, and the caller learns this from the
    // return value.
    EXPECT_FALSE(manager->sendChargeDeadlineCommand(QStringLiteral("AT+LDLN1200")));
    reply("OK+CAPA:2097152;0");
    EXPECT_TRUE(manager->unitSupportsChargeDeadline());
    EXPECT_TRUE(manager->sendChargeDeadlineCommand(QStringLiteral("AT+LDLN1200")));
    runPending();
    EXPECT_EQ(dongle->writes().back(), QByteArray("AT+LDLN1200"));

    // The dongle is the same and still connected, but the link number goes from 1 to 2, and a
    // report stored under 1 no longer counts.
    manager->connectToPeripheral(dongle); // a new link number
    EXPECT_FALSE(manager->unitSupportsChargeDeadline()) << "the report belongs to the previous link";
}

TEST_F(BLEManagerTest, EachReceivedTextTravelsWithItsOwnPost)
{
    connectDongle(dongle);
    // The screens observe on a later turn, when the next reply may already have come in.
    QStringList seen;
    const auto token = NotificationCenter::shared().addObserver(
        Notifications::newMessageNotificationKey,
        [&](const Notification& n) { seen << n.userInfo.get<QString>(NotificationKeys::message).value_or("none"); },
        NotificationCenter::Delivery::Queued);
    // Both replies arrive before pending work runs, so a queued observer that read the manager's
    // field would see the second text twice. Reading the text from the notification keeps them
    // apart.
    dongle->notify(DongleIdentity::txCharacteristicUUID(), "OK+PIO2:1");
    dongle->notify(DongleIdentity::txCharacteristicUUID(), "OK+SERI:VT1\r\n");
    runPending();
    EXPECT_EQ(seen.join(" | ").toStdString(), "OK+PIO2:1 | OK+SERI:VT1\r\n");
    EXPECT_EQ(manager->characteristicASCIIValue, QStringLiteral("OK+SERI:VT1\r\n")) << "the field keeps the last";
}

TEST_F(BLEManagerTest, ReplyIntakeReadsCapabilitiesAndFirmware)
{
    connectDongle(dongle);
    struct Capa {
        QByteArray text;
        bool supported;
    };
    // The first number decides: "1;2097152" is not supported although the second field holds the
    // value. 2097153 is supported, so the number is not compared for equality. Empty and
    // non-numeric text must read as unsupported.
    for (const auto& c : {Capa {"OK+CAPA:2097152", true}, Capa {"OK+CAPA:1;2097152", false}, Capa {"OK+CAPA:", false},
             Capa {"OK+CAPA:abc", false}, Capa {"OK+CAPA:2097153\r\n", true}}) {
        reply(c.text);
        ASSERT_TRUE(manager->chargeDeadlineReport);
        EXPECT_EQ(manager->chargeDeadlineReport->supported, c.supported) << c.text.toStdString();
    }
    struct Fwvr {
        QByteArray text;
        std::optional<std::int64_t> version;
    };
    // The order of the rows matters. "32.2" gives 32, and "v40" cannot be read, so the version
    // stays at the 32 from the row before instead of being cleared.
    for (const auto& f :
        {Fwvr {"OK+FWVR:31", 31}, Fwvr {"OK+FWVR:32.2", 32}, Fwvr {"OK+FWVR:v40", 32}, Fwvr {"OK+FWVR:33\n", 33}}) {
        reply(f.text);
        EXPECT_EQ(manager->firmwareVersionForCurrentLink(), f.version) << f.text.toStdString();
    }
    EXPECT_EQ(manager->characteristicASCIIValue, QStringLiteral("OK+FWVR:33\n")) << "kept as received";
    // Five capability replies and four firmware replies; the unreadable ones are passed on to the
    // delegate too.
    EXPECT_EQ(senderDelegate->received.size(), 9);

    // Bytes that are not UTF-8 are dropped without a trace.
    const auto before = manager->lastRxAt;
    // Moves time on so that a wrongly updated lastRxAt would differ from the saved value.
    advance(1);
    // The byte 0xFF cannot occur in valid UTF-8, so this can never decode as text.
    reply(QByteArray("\xff\xfe", 2));
    EXPECT_EQ(manager->lastRxAt, before);
    EXPECT_EQ(senderDelegate->received.size(), 9);
}

TEST_F(BLEManagerTest, ReplyNames)
{
    // The name runs from after the plus sign to the first colon, so "OK+AB:C:D" gives "AB". A
    // colon ahead of the plus leaves no name, as in ":OK+A".
    const std::pair<QString, QString> cases[] = {{"OK+CONN", "CONN"}, {"OK+STAT:1;2;3", "STAT"}, {"OK+", ""},
        {"OK+PINC:BYE", "PINC"}, {"OK", ""}, {"OK+AB:C:D", "AB"}, {":OK+A", ""}};
    for (const auto& [text, name] : cases)
        EXPECT_EQ(BLEMessageSender::replyName(text), name) << text.toStdString();
}

TEST_F(BLEManagerTest, UnexpectedLossReconnectsTwiceThenLeavesThePersistentState)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& s) {
        s.persistentBEFC = true;
        s.persistentAFTC = false;
    });
    connectDongle(dongle);
    // Reconnection attempts must stay unanswered here; a completed one would start a new link and
    // disturb the count of losses.
    dongle->setConnectionBehaviour(SimulatedPeripheral::ConnectionBehaviour::ignore);
    dongle->dropLink();
    runPending();
    EXPECT_EQ(posts(Notifications::peripheralDisconnected), 1);
    EXPECT_EQ(manager->unintentionalDisconnectCounter, 1);
    const int requests = dongle->connectRequestCount();
    // 1.9 s and then 2.1 s after the loss bracket the 2 s reconnection delay.
    advance(1.9);
    EXPECT_EQ(dongle->connectRequestCount(), requests);
    advance(0.2);
    EXPECT_EQ(dongle->connectRequestCount(), requests + 1) << "automatic reconnection 2 s after the loss";

    // Further losses are reported by direct call, since the dongle never comes back to be dropped
    // again. The second raises the counter to 2; the third finds it there, gives up and queues the
    // persistent settings.
    manager->centralDidDisconnect(*central, dongle, BleError {});
    EXPECT_EQ(manager->unintentionalDisconnectCounter, 2);
    manager->centralDidDisconnect(*central, dongle, BleError {});
    EXPECT_EQ(manager->unintentionalDisconnectCounter, 2);
    EXPECT_FALSE(manager->connectionInProgress);
    QStringList queued;
    // Read before time moves on, while the entries are still waiting. The digits follow the
    // settings made above: true gives "AT+PBEF1", false gives "AT+PAFT0".
    for (const auto& e : manager->messageSender->sendBuffer)
        queued << e.text;
    EXPECT_EQ(queued, (QStringList {"AT+PBEF1", "AT+PAFT0"}));
    // Longer than the 2 s delay, so a third attempt would have shown up by now.
    advance(3);
    EXPECT_EQ(dongle->connectRequestCount(), requests + 2) << "no attempt after the give-up";
}

TEST_F(BLEManagerTest, IntentionalDisconnectIsSeenByObserversThenCleared)
{
    connectDongle(dongle);
    std::optional<bool> seen;
    // Observers need the flag to tell a wanted disconnect from a loss, so it must still be set
    // while they run and be cleared afterwards.
    auto token = NotificationCenter::shared().addObserver(
        Notifications::peripheralDisconnected, [&](const Notification&) { seen = manager->intentionalDisconnect; });
    manager->intentionalDisconnect = true;
    dongle->dropLink();
    // Outlasts the 2 s reconnection delay; the request count of 1 is the original connect.
    advance(3);
    EXPECT_EQ(seen, true);
    EXPECT_FALSE(manager->intentionalDisconnect);
    EXPECT_EQ(manager->unintentionalDisconnectCounter, 0);
    EXPECT_EQ(dongle->connectRequestCount(), 1);

    // A disconnect of any other peripheral changes nothing.
    seen.reset();
    manager->centralDidDisconnect(*central, addDongle(QStringLiteral("Stranger")), std::nullopt);
    EXPECT_FALSE(seen);
}

TEST_F(BLEManagerTest, DisplayNamesPreferTheUsersName)
{
    // Leading carriage returns are skipped and the name ends at the next one, so "Voltaro C"
    // remains. A name with nothing but a carriage return falls back to "unknown".
    dongle->setName(QStringLiteral("\r\rVoltaro C\rjunk"));
    connectDongle(dongle);
    EXPECT_EQ(manager->currentDeviceDisplayName(), QStringLiteral("Voltaro C"));
    manager->saveRenamedDevice(QStringLiteral("Desk"), dongle->identifier());
    EXPECT_EQ(manager->currentDeviceDisplayName(), QStringLiteral("Desk"));
    manager->connectToPeripheral(dongle);
    EXPECT_EQ(manager->currentDeviceDisplayName(), QStringLiteral("Desk")) << "the stored name after a new link";
    // Removal touches the stored names, while the name in use belongs to the link. Connecting
    // again below opens a new link and brings the dongle's own name back.
    manager->removeRenamedDevices({dongle->identifier()});
    EXPECT_EQ(manager->currentDeviceDisplayName(), QStringLiteral("Desk")) << "kept until the link ends";
    manager->connectToPeripheral(dongle);
    EXPECT_EQ(manager->currentDeviceDisplayName(), QStringLiteral("Voltaro C"));
    dongle->setName(QStringLiteral("\r"));
    EXPECT_EQ(manager->currentDeviceDisplayName(), QStringLiteral("unknown"));
}

TEST_F(BLEManagerTest, DiscoveryListAndAdvertisedServiceMemory)
{
    central->scanForPeripherals(std::nullopt, true);
    dongle->setRSSI(-70);
    dongle->advertise();
    // The second advertisement updates the existing entry: one peripheral, with -50 in place of
    // -70.
    dongle->setRSSI(-50);
    dongle->advertise();
    runPending();
    ASSERT_EQ(manager->peripherals.size(), 1u);
    EXPECT_EQ(manager->RSSIs, std::vector<int> {-50});
    EXPECT_EQ(manager->advertisedServiceUUIDs(dongle->identifier())->front(), BleUuid::fromShort(0xFFD6));

    // With the first dongle this makes 61, which must exceed the limit on remembered entries for
    // the oldest to be forgotten. If the limit is raised beyond that, the loop has to grow as
    // well.
    for (int i = 0; i < 60; ++i) {
        auto p = addDongle(QStringLiteral("n"));
        p->advertise();
    }
    dongle->advertise();
    runPending();
    int remembered = 0;
    for (const auto& p : manager->peripherals)
        remembered += manager->advertisedServiceUUIDs(p->identifier()) ? 1 : 0;
    EXPECT_EQ(remembered, BLEManager::maxAdvertisedServiceEntries);
}

TEST_F(BLEManagerTest, SignalStrengthReadingIsPosted)
{
    std::optional<QString> text;
    auto token = NotificationCenter::shared().addObserver(Notifications::updateBluetoothPopup,
        [&](const Notification& n) { text = n.userInfo.get<QString>(NotificationKeys::rssi); });
    connectDongle(dongle);
    dongle->setRSSI(-67);
    // The reading is answered later, so the post is expected after pending work has run. The text
    // carries the unit, which lets the receiver show it unchanged.
    dongle->readRSSI();
    runPending();
    EXPECT_EQ(text, QStringLiteral("-67 dBm"));
}

} // namespace
} // namespace voltaro::test
