/*
 * Sets up what the link tests share: a simulated radio with one dongle, the manager working on it,
 * and recorders in place of the orchestration, the sender's delegate and the log output. The
 * constructor installs the world, the orchestration and the settings before it asks for the
 * manager, because the manager is handed none of them directly. Tests then act through
 * connectDongle and reply, which also run the work they cause, so results can be checked right
 * after the call.
 */
#pragma once

#include "ble/ble_manager.h"
#include "ble/ble_orchestration_link.h"
#include "ble/dongle_identity.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/bluetooth/simulated_ble_central.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "support/neutral_services.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <gtest/gtest.h>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace voltaro::test {

// The connection orchestration as the link sees it.
class FakeOrchestration : public BleOrchestrationLink {
public:
    // Plain fields that a test sets; the getters read them at each call, so a change counts from
    // the next query on.
    std::optional<int> selectedDevice;
    bool running = false;
    bool verifying = false;
    QStringList poweredOnReasons;

    std::optional<int> controlEngineSelectedDevice() const override { return selectedDevice; }
    bool controlEngineRunning() const override { return running; }
    bool verifyingCandidates() const override { return verifying; }
    void handleBluetoothPoweredOn(const QString& reason) override { poweredOnReasons << reason; }
};

// Records what a sender hands its delegate.
class RecordingSenderDelegate : public BLEMessageSenderDelegate {
public:
    QStringList received;
    QStringList sent;
    QStringList failed;
    int connectionFailures = 0;
    // Runs inside the failure report, after the count has been raised, so a hook may queue new
    // commands and already sees the new number.
    std::function<void()> onFailure;

    void onReceive(const QString& text, const QString&) override { received << text; }
    void onMessageSent(const QString& text) override { sent << text; }
    void onMessageWriteFailed(const QString& text) override { failed << text; }
    void onConnectionFailed() override
    {
        ++connectionFailures;
        if (onFailure)
            onFailure();
    }
};

// Virtual time, a simulated radio with one dongle in range, one settings record, and the link
// set up as at start (its first power-on report already handled).
class BleLinkTest : public VirtualTimeTest {
protected:
    BleLinkTest()
    {
        installNeutralServices();
        VoltaroLogger::resetForTesting();
        VoltaroLogger::setLineSinkForTesting([this](LogLevel, LogCategory, const QString& line) { logLines << line; });
        world = SimulatedBleWorld::install();
        context_.context().set<BleOrchestrationLink>(orchestration);
        SettingsStore::shared().setSettings({SettingsStruct {}});
        dongle = addDongle(QStringLiteral("Voltaro C"));
        manager = BLEManager::sharedPtr();
        // Attached before the pending work runs, so the recorder does not miss what the sender
        // reports during start-up.
        manager->messageSender->delegate = senderDelegate;
        runPending();
        // The cast opens the simulated central's scan filter and counters to the tests; it gives
        // null if the manager was built on another kind of central.
        central = std::dynamic_pointer_cast<SimulatedBleCentral>(manager->centralManager);
    }
    // The line sink captures this object, so the logger is reset while logLines still exists.
    ~BleLinkTest() override { VoltaroLogger::resetForTesting(); }

    std::shared_ptr<SimulatedPeripheral> addDongle(const QString& name, QUuid id = QUuid::createUuid())
    {
        auto p = world->addPeripheral(id, name);
        // The service is both advertised and added: a filtered scan looks at the advertisement,
        // while discovery after connecting needs the service itself.
        BleAdvertisementData ad;
        ad.serviceUUIDs = {BleUuid::fromShort(0xFFD6)};
        p->setAdvertisementData(ad);
        p->addService(BleUuid::fromShort(0xFFD6));
        // This one characteristic serves both directions: commands are written to it and reply
        // notifies on it.
        p->addCharacteristic(BleUuid::fromShort(0xFFD6), DongleIdentity::txCharacteristicUUID());
        return p;
    }

    // Connects the dongle and runs discovery to the ready link.
    void connectDongle(const std::shared_ptr<SimulatedPeripheral>& p)
    {
        manager->connectToPeripheral(p);
        // Discovery needs virtual time to finish. Tests that compare times must therefore take
        // their mark after this call.
        advance(0.5);
    }

    // A reply from the dongle, as a notification of its characteristic.
    void reply(const QByteArray& text, const std::shared_ptr<SimulatedPeripheral>& from = nullptr)
    {
        (from ? from : dongle)->notify(DongleIdentity::txCharacteristicUUID(), text);
        runPending();
    }

    // Searches all lines collected so far for a part of the text, so it does not tell when or how
    // often a line came.
    bool logged(const QString& fragment) const
    {
        return std::any_of(logLines.begin(), logLines.end(), [&](const QString& l) { return l.contains(fragment); });
    }

    QStringList logLines;
    std::shared_ptr<SimulatedBleWorld> world;
    // Both recorders are made by their initialisers, before the constructor body hands them out.
    std::shared_ptr<FakeOrchestration> orchestration = std::make_shared<FakeOrchestration>();
    std::shared_ptr<RecordingSenderDelegate> senderDelegate = std::make_shared<RecordingSenderDelegate>();
    std::shared_ptr<SimulatedPeripheral> dongle;
    std::shared_ptr<BLEManager> manager;
    std::shared_ptr<SimulatedBleCentral> central;
};

} // namespace voltaro::test
