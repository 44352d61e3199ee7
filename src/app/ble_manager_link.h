/*
 * Lets the control engine work the Bluetooth link through the EngineBleLink interface, with
 * BLEManager only declared here so that users of this header do not pull in its definition.
 * Commands and questions go out through manager_, while events from the message sender come back
 * through bridge_. Several links may stand on the same manager, and they then share its sender and
 * its flags.
 */
#pragma once

#include "engine/services/engine_ble_link.h"

#include <memory>

namespace voltaro {

class BLEManager;

// The shared BLEManager as the control engine's link to the dongle. The command sender's delegate
// is a small bridge that forwards to the engine and holds it weakly.
class BLEManagerLink : public EngineBleLink {
public:
    // The manager must not be null: the methods use it without a check.
    explicit BLEManagerLink(std::shared_ptr<BLEManager> manager);
    ~BLEManagerLink() override;

    bool hasPeripheral() const override;
    bool isPeripheralConnected() const override;
    std::optional<QUuid> peripheralIdentifier() const override;
    std::optional<QString> peripheralName() const override;
    std::uint64_t connectionGeneration() const override;
    void sendMessage(const QString& command, const QString& origin) override;
    void enqueueMessage(const QString& command, bool atFront) override;
    void writeValue(const QString& command) override;
    void setIntentionalDisconnect(bool intentional) override;
    bool isIntentionalDisconnect() const override;
    void enqueueGuardedMessages(const QStringList& commands, std::function<bool()> shouldSend,
        std::function<void(const QString&)> didSend) override;
    void removeQueuedPowerCommands() override;
    void cancelConnectionAttempt(const QString& reason) override;
    bool unitSupportsChargeDeadline() const override;
    bool sendChargeDeadlineCommand(const QString& command) override;
    int removeQueuedMessages(const std::function<bool(const QString&)>& drop) override;
    bool hasQueuedMessages() const override;
    bool hasQueuedMessage(const std::function<bool(const QString&)>& matches) const override;
    bool hasMessageOnItsWay(const QString& command) const override;
    bool hasMessageSender() const override;
    bool messageSenderHasDelegate() const override;
    // The sender has a single delegate, so with several links on one manager the last one to call
    // this receives the events.
    void setMessageSenderDelegate(std::weak_ptr<ControlEngine> engine) override;
    bool hasCentralManager() const override;
    std::vector<KnownPeripheral> retrievePeripherals(const QUuid& identifier) const override;
    void connectPeripheral(const QUuid& identifier) override;
    void cancelPeripheralConnection() override;
    void setBLEConnected(bool connected) override;
    void enqueueMessagesAtFront(const QStringList& commands) override;
    bool isBLEConnected() const override;
    std::optional<Date> lastRxAt() const override;
    void clearLastRxAt() override;
    bool isPeripheralConnectingOrConnected() const override;
    QString peripheralStateName() const override;
    bool intentionalDisconnect() const override;
    std::optional<QString> firstServiceUUID() const override;

private:
    // Defined in the source file, so the bridge can change without touching the users of this
    // header.
    class SenderDelegateBridge;
    std::shared_ptr<BLEManager> manager_;
    // Empty until setMessageSenderDelegate finds a sender. It owns the bridge; when the link goes,
    // the sender's weak delegate expires with it.
    std::shared_ptr<SenderDelegateBridge> bridge_;
};

} // namespace voltaro
