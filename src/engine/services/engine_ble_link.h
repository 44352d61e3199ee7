#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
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
    // Puts `commands` at the head of the paced sender's queue as one block, in their order.
    virtual void enqueueMessagesAtFront(const QStringList& commands)
    {
        if (!hasQueuedMessages()) {
            for (const QString& command : commands)
                enqueueMessage(command, false);
            return;
        }
        for (auto it = commands.crbegin(); it != commands.crend(); ++it)
            enqueueMessage(*it, true);
    }
    // Queues commands as one sequence; `shouldSend` is asked right before each write (false drops
    // it) and `didSend` hears each written command. Dropped when there is no sender.
    virtual void enqueueGuardedMessages(
        const QStringList& commands, std::function<bool()> shouldSend, std::function<void(const QString&)> didSend)
    {
        (void)shouldSend;
        (void)didSend;
        for (const QString& command : commands)
            enqueueMessage(command, false);
    }
    // Removes queued guarded entries and queued output, PD and half-power commands.
    virtual void removeQueuedPowerCommands() { }
    // Drops the queued commands whose text `drop` matches; tells how many.
    virtual int removeQueuedMessages(const std::function<bool(const QString&)>& drop)
    {
        (void)drop;
        return 0;
    }
    // Commands wait in the paced sender's queue.
    virtual bool hasQueuedMessages() const { return false; }
    // A command whose text `matches` waits in the paced sender's queue.
    virtual bool hasQueuedMessage(const std::function<bool(const QString&)>& matches) const
    {
        (void)matches;
        return false;
    }
    // `command` waits in the paced sender's queue, or is written and not yet acknowledged.
    virtual bool hasMessageOnItsWay(const QString& command) const
    {
        (void)command;
        return false;
    }
    // Writes one command at once, past the queue, when the firmware command-support gate accepts it.
    virtual void writeValue(const QString& command) { enqueueMessage(command, true); }
    // Marks the next disconnect as caused by the application itself.
    virtual void setIntentionalDisconnect(bool intentional) { (void)intentional; }
    virtual bool isIntentionalDisconnect() const { return false; }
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

    // The link's own view of itself: the connected flag, when it last received a text, whether the
    // current peripheral is connecting or connected, its state's name for log lines, whether the
    // coming disconnect was asked for, and the first service the link discovered.
    virtual bool isBLEConnected() const { return isPeripheralConnected(); }
    virtual std::optional<Date> lastRxAt() const { return std::nullopt; }
    virtual void clearLastRxAt() { }
    virtual bool isPeripheralConnectingOrConnected() const { return isPeripheralConnected(); }
    virtual QString peripheralStateName() const
    {
        return hasPeripheral()
            ? (isPeripheralConnected() ? QStringLiteral("connected") : QStringLiteral("disconnected"))
            : QStringLiteral("nil");
    }
    virtual bool intentionalDisconnect() const { return false; }
    virtual std::optional<QString> firstServiceUUID() const { return std::nullopt; }
};

} // namespace voltaro
