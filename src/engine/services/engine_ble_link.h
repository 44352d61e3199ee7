#pragma once

#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class ControlEngine;

// What the control engine needs of the Bluetooth link to the dongle: the current peripheral, the
// paced command sender and the central manager's lookup, connect and cancel requests.
class EngineBleLink {
public:
    virtual ~EngineBleLink() = default;

    struct KnownPeripheral {
        QUuid identifier;
        std::optional<QString> name;
    };

    // The current peripheral (blePeripheral) and its state.
    virtual bool hasPeripheral() const = 0;
    virtual bool isPeripheralConnected() const = 0;
    virtual std::optional<QUuid> peripheralIdentifier() const = 0;
    virtual std::optional<QString> peripheralName() const = 0;
    // Changes with every new link.
    virtual std::uint64_t connectionGeneration() const = 0;

    // Queues a command on the paced sender (nothing is sent without a sender).
    virtual void sendMessage(const QString& command, const QString& origin) = 0;
    // Appends one command to the paced sender (or puts it in front) without an origin; dropped
    // when there is no sender.
    virtual void enqueueMessage(const QString& command, bool atFront)
    {
        (void)atFront;
        sendMessage(command, QString());
    }
    // Commands wait in the paced sender's queue.
    virtual bool hasQueuedMessages() const { return false; }
    // Writes one command at once, past the queue, when the firmware command-support gate accepts it.
    virtual void writeValue(const QString& command) { enqueueMessage(command, true); }
    // Marks the next disconnect as caused by the application itself.
    virtual void setIntentionalDisconnect(bool intentional) { (void)intentional; }
    // Gives the current peripheral up (remembered as abandoned, disconnect intentional).
    virtual void cancelConnectionAttempt(const QString& reason)
    {
        (void)reason;
        cancelPeripheralConnection();
    }
    virtual bool unitSupportsChargeDeadline() const = 0;
    // Queues an "AT+LDLN..." command for the current link when the dongle takes deadlines.
    virtual bool sendChargeDeadlineCommand(const QString& command) = 0;

    // The paced sender and its weak delegate.
    virtual bool hasMessageSender() const = 0;
    virtual bool messageSenderHasDelegate() const = 0;
    virtual void setMessageSenderDelegate(std::weak_ptr<ControlEngine> engine) = 0;

    // The central manager.
    virtual bool hasCentralManager() const = 0;
    virtual std::vector<KnownPeripheral> retrievePeripherals(const QUuid& identifier) const = 0;
    virtual void connectPeripheral(const QUuid& identifier) = 0;
    // Cancels the connection of the current peripheral.
    virtual void cancelPeripheralConnection() = 0;
    virtual void setBLEConnected(bool connected) = 0;
};

} // namespace voltaro
