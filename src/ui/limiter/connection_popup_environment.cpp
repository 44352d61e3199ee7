/*
 * Connects the connection popup to the running application by reading the shared Bluetooth
 * manager, the engine service and the firmware update state. The class keeps no state: a call to
 * linkInputs() takes a fresh snapshot, and the popup's model decides from it what counts as a
 * usable link. Commands go the other way, into the message sender's buffer together with their
 * callbacks. Changes of the link come back as a bare signal posted to the main queue, upon which
 * the model takes a new snapshot.
 */
#include "ble/ble_manager.h"
#include "ble/silent_reconnection_manager.h"
#include "common/firmware_update_state.h"
#include "common/global_voltaro_state.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/services/silent_reconnection.h"
#include "ui/limiter/connection_popup_model.h"

namespace voltaro {

namespace {

class LiveConnectionPopupEnvironment final : public ConnectionPopupEnvironment {
public:
    ConnectionLinkInputs linkInputs() const override
    {
        auto& ble = BLEManager::shared();
        ConnectionLinkInputs in;
        if (const auto& peripheral = ble.blePeripheral.get()) {
            in.peripheral = peripheral->identifier();
            in.peripheralConnected = peripheral->state() == BlePeripheralState::connected;
            // Services not yet known leave serviceUUIDs unassigned, whereas a known but empty list
            // is stored as an empty one.
            if (const auto services = peripheral->services()) {
                QStringList uuids;
                for (const auto& service : *services)
                    uuids.append(service->uuid().uuidString());
                in.serviceUUIDs = uuids;
            }
        }
        in.intentionalDisconnect = ble.intentionalDisconnect;
        in.connectionInProgress = ble.connectionInProgress;
        in.generation = ble.connectionGeneration;
        in.firmwareUpdateInProgress = FirmwareUpdateState::inProgress();
        // Without an engine the four engine fields keep their defaults, and liveLink() finds no
        // link, since it requires an engine serial.
        if (const auto& engine = MainEngineService::shared().engine) {
            in.engine = engine->serial();
            in.engineRunning = engine->controlEngineRunning.get();
            in.initialQueriesComplete = engine->initialQueriesComplete;
            // The control screen's reconnection flag: a quiet reconnection runs while the link is
            // down (the flag is cleared as soon as the dongle is connected again).
            in.isReconnecting = !in.peripheralConnected && engine->silentReconnectionManager
                && engine->silentReconnectionManager->isSilentReconnecting();
        }
        return in;
    }

    bool hasMessageSender() const override { return BLEManager::shared().messageSender != nullptr; }

    void enqueue(QueuedCommand command) override
    {
        // Fetched once into a local, so that the check and both uses concern the same sender.
        // Without one the command is dropped and neither of its callbacks is called from here.
        auto sender = BLEManager::shared().messageSender;
        if (!sender)
            return;
        const QString text = command.text;
        // Buffered before sendString(), so that the entry with its shouldSend and didSend is
        // already in place when the sender is told to send the text.
        sender->sendBuffer.push_back({command.text, std::move(command.shouldSend), std::move(command.didSend), true});
        sender->sendString(text);
    }

    // The strength is not returned here; the model takes it from the popup update notification.
    void requestSignalStrength() override
    {
        // BlueZ answers with the strength of the last advertisement it saw, when it has one.
        if (const auto& peripheral = BLEManager::shared().blePeripheral.get())
            peripheral->readRSSI();
    }

    QString currentDeviceDisplayName() const override { return BLEManager::shared().currentDeviceDisplayName(); }
    QString currentDeviceTypeDisplayName() const override
    {
        return BLEManager::shared().currentDeviceTypeDisplayName();
    }
    void saveRenamedDevice(const QString& name, const QUuid& device) override
    {
        BLEManager::shared().saveRenamedDevice(name, device);
    }

    std::vector<Subscription> observeLinkState(std::function<void()> changed) override
    {
        // Posted rather than called in place, so that the model reads the link after the
        // publishing code has gone on, not in the middle of its update.
        auto later = [changed] { MainQueue::post(changed); };
        std::vector<Subscription> subscriptions;
        // Each subscription replays its current value at once; only later changes count.
        auto skipFirst = [later](auto& published) {
            // The flag lives behind a shared pointer because the lambda cannot change its own
            // captures and copies of it must share one flag. The first call finds true, sets false
            // and returns; from the second on the change is passed along.
            auto first = std::make_shared<bool>(true);
            return published.subscribe([later, first](const auto&) {
                if (std::exchange(*first, false))
                    return;
                later();
            });
        };
        subscriptions.push_back(skipFirst(BLEManager::shared().isBLEConnected));
        subscriptions.push_back(skipFirst(GlobalVoltaroState::shared().engineHandshakePending));
        auto tokens = std::make_shared<std::vector<ObserverToken>>();
        for (const QString& name :
            {SilentReconnectionManager::startedNotification, SilentReconnectionManager::stoppedNotification})
            tokens->push_back(
                NotificationCenter::shared().addObserver(name, [later](const Notification&) { later(); }));
        // The notification tokens are wrapped as one more Subscription: ending it clears the
        // vector, and the observers go with their tokens. The caller thus has a single list to
        // drop.
        subscriptions.emplace_back([tokens] { tokens->clear(); });
        return subscriptions;
    }
};

} // namespace

// Each call makes a new object, but they all read the same shared managers.
std::shared_ptr<ConnectionPopupEnvironment> ConnectionPopupEnvironment::live()
{
    return std::make_shared<LiveConnectionPopupEnvironment>();
}

} // namespace voltaro
