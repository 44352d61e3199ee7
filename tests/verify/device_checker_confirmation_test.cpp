#include "ble/silent_reconnection_manager.h"
#include "verify_test_fixture.h"

namespace voltaro::test {
namespace {

class DeviceCheckerConfirmationTest : public VerifyTest {
protected:
    // Posts in order, by name, of the notifications a confirmation makes.
    QStringList order;
    ObserverToken endedToken
        = NotificationCenter::shared().addObserver(Notifications::deviceTestingEnded, [this](const Notification& n) {
              order << (n.userInfo.get<bool>(NotificationKeys::success) == true ? "ended true" : "ended false");
          });
    ObserverToken silentToken = NotificationCenter::shared().addObserver(
        SilentReconnectionManager::stoppedNotification, [this](const Notification&) { order << "silentStopped"; });
};

// The owner destroys the checker inside the confirmation and lets go of it at once, as the
// orchestration does when it starts the control engine on the proven link.
TEST_F(DeviceCheckerConfirmationTest, ConfirmedDongleIsHandedOverWithItsLinkUp)
{
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    powerThisComputer(id);
    std::weak_ptr<VoltaroDeviceChecker> weak;
    struct ReleasingDelegate : RecordingCheckerDelegate {
        QStringList* order = nullptr;
        bool stillRunning = false;
        void onPhysicalVoltaroDeviceConfirmed(const VoltaroDeviceScanResult& device) override
        {
            *order << QStringLiteral("delegate");
            stillRunning = checker->isRunning() && checker->isConnectionConfirmed();
            RecordingCheckerDelegate::onPhysicalVoltaroDeviceConfirmed(device);
            checker->destroy();
            checker.reset(); // the last reference, inside the checker's own call
        }
    };
    auto releasing = std::make_shared<ReleasingDelegate>();
    releasing->order = &order;
    delegate = releasing;
    weak = startChecker({id});
    advance(30);

    ASSERT_EQ(releasing->confirmed, std::vector<QUuid> {id});
    EXPECT_TRUE(releasing->stillRunning);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(order.mid(order.indexOf(QStringLiteral("ended true"))),
        (QStringList {"ended true", "silentStopped", "delegate", "ended false", "ended false"})); // teardown, release
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Device verified successfully!"));
    EXPECT_TRUE(logged(QStringLiteral("Preserving BLE connection for ControlEngine handoff")));
    EXPECT_TRUE(logged(QStringLiteral("Cleared BLEMessageSender delegate for ControlEngine handoff")));
    EXPECT_FALSE(manager->messageSender->delegate.lock());
    EXPECT_EQ(system.idle->held(), 0);
    EXPECT_FALSE(BatteryManager::shared().deviceTestingMode);

    const QStringList sent = commands(id);
    advance(60);
    EXPECT_EQ(commands(id), sent); // nothing more from the checker
    EXPECT_EQ(field->peripheral(id)->state(), BlePeripheralState::connected);
    EXPECT_TRUE(manager->isBLEConnected.get());
}

TEST_F(DeviceCheckerConfirmationTest, ConfirmationNeedsAProvenTestAndHappensOnce)
{
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    powerThisComputer(id);
    auto checker = startChecker({id});
    advance(1.2);
    ASSERT_EQ(checker->currentTestingPhase(), 2);
    checker->confirmConnection(false, false);
    checker->confirmConnection(true, false); // not before phase 3
    EXPECT_FALSE(checker->isConnectionConfirmed());
    advance(30);
    ASSERT_EQ(delegate->confirmed.size(), 1u);
    checker->confirmConnection(true, false);
    checker->confirmConnection(false, true);
    EXPECT_EQ(delegate->confirmed.size(), 1u);
}

// A dongle the user told to skip the check is accepted at connection time without a command, but
// only for a single candidate and only the dongle whose record said so.
TEST_F(DeviceCheckerConfirmationTest, SavedDongleThatSkipsTheCheckIsAcceptedWithoutSwitching)
{
    const QUuid saved = addDongle(QStringLiteral("Saved"), -60);
    const QUuid stranger = addDongle(QStringLiteral("Stranger"), -50);
    SettingsStruct record;
    record.deviceAddress = saved;
    record.disableDeviceCheck = true;

    struct Case {
        const char* what;
        QUuid candidate;
        bool allowsOptOut;
        bool accepted;
    };
    for (const Case& c : {Case {"saved dongle", saved, true, true}, Case {"opt-out not allowed", saved, false, false},
             Case {"another dongle", stranger, true, false}}) {
        SCOPED_TRACE(c.what);
        SettingsStore::shared().setSettings({record});
        delegate->confirmed.clear();
        statuses->texts.clear();
        const auto before = commands(c.candidate).size();
        auto checker = startChecker({c.candidate}, QStringLiteral("scan"), c.allowsOptOut);
        advance(1.0);
        EXPECT_EQ(!delegate->confirmed.empty(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(commands(c.candidate).size(), before);
            EXPECT_EQ(statuses->texts.last(), QStringLiteral("Connected to saved Voltaro"));
            EXPECT_TRUE(logged(QStringLiteral("Saved device reconnected without a power-cycle check")));
        } else {
            advance(1.6);
            EXPECT_TRUE(commands(c.candidate).mid(before).contains(QStringLiteral("AT+AAUT0")));
        }
        delegate->tearDown();
        advance(2.0);
    }
}

// In buffered discharge the adapter must show the 5 V level while the host does not charge; a
// plain dongle whose host stays at 5 V while it charges has not shown power flowing.
TEST_F(DeviceCheckerConfirmationTest, CandidateWithoutPowerFlowIsRejected)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.bufferedDischargeWhilePaused = true; });
    const QUuid id = addDongle(QStringLiteral("Plain"), -60);
    field->setUnreachable(id, true);
    NotificationRecorder failed(Notifications::scannerDidFailTestForDevice);
    auto checker = startChecker({id});
    advance(0.5);
    NotificationCenter::shared().post(
        Notifications::peripheralConnected, {}, std::shared_ptr<BlePeripheral>(field->peripheral(id)));
    power->setAdapter(25, 5.0, 5.0);
    power->setExternalPower(true);
    checker->onMessageSent(QStringLiteral("AT+PWMT2")); // as the sender reports its writes
    power->setExternalPower(false);
    checker->onMessageSent(QStringLiteral("AT+PIO21"));
    power->setExternalPower(true);

    EXPECT_TRUE(logged(QStringLiteral("Device Plain is BLE connected but has no power flow (0W) - not physically "
                                      "connected")));
    ASSERT_EQ(failed.posts.size(), 1u);
    EXPECT_EQ(failed.posts[0].get<QUuid>(NotificationKeys::peripheralID), id);
    EXPECT_TRUE(delegate->confirmed.empty());
    EXPECT_FALSE(checker->isConnectionEstablished()); // on to the next candidate
}

} // namespace
} // namespace voltaro::test
