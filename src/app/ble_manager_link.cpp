/*
 * Answers the engine's questions and carries out its commands on one shared BLEManager, reading
 * the peripheral, message sender and central manager afresh on each call, so the link holds no
 * connection state that could go stale. Where a call needs a sender or central manager that is not
 * there, it does nothing or answers false, zero or an empty list. Events travel the other way: the
 * sender calls the delegate bridge, which passes them on to the engine. That path opens only after
 * setMessageSenderDelegate has run while a sender exists.
 */
#include "app/ble_manager_link.h"

#include "ble/ble_manager.h"
#include "ble/ble_message_sender.h"
#include "engine/core/control_engine.h"

#include <algorithm>

namespace voltaro {

class BLEManagerLink::SenderDelegateBridge : public BLEMessageSenderDelegate {
public:
    explicit SenderDelegateBridge(std::weak_ptr<ControlEngine> engine)
        : engine_(std::move(engine))
    {
    }

    void onReceive(const QString& text, const QString& origin) override
    {
        // The locked pointer keeps the engine alive until the forwarded call returns; once the
        // engine is gone, the text is dropped. The other callbacks work the same way.
        if (auto engine = engine_.lock())
            engine->onReceive(text, origin);
    }
    void onMessageSent(const QString& text) override
    {
        if (auto engine = engine_.lock())
            engine->onMessageSent(text);
    }
    void onMessageWriteFailed(const QString& text) override
    {
        if (auto engine = engine_.lock())
            engine->onMessageWriteFailed(text);
    }
    void onConnectionFailed() override
    {
        if (auto engine = engine_.lock())
            engine->onConnectionFailed();
    }

private:
    std::weak_ptr<ControlEngine> engine_;
};

BLEManagerLink::BLEManagerLink(std::shared_ptr<BLEManager> manager)
    : manager_(std::move(manager))
{
}

BLEManagerLink::~BLEManagerLink() = default;

bool BLEManagerLink::hasPeripheral() const
{
    // A peripheral may be set without being connected; isPeripheralConnected answers that
    // question.
    return manager_->blePeripheral.get() != nullptr;
}

bool BLEManagerLink::isPeripheralConnected() const
{
    return manager_->isPeripheralConnected();
}

std::optional<QUuid> BLEManagerLink::peripheralIdentifier() const
{
    if (const auto& peripheral = manager_->blePeripheral.get())
        return peripheral->identifier();
    return std::nullopt;
}

std::optional<QString> BLEManagerLink::peripheralName() const
{
    if (const auto& peripheral = manager_->blePeripheral.get())
        return peripheral->name();
    return std::nullopt;
}

std::uint64_t BLEManagerLink::connectionGeneration() const
{
    return manager_->connectionGeneration;
}

void BLEManagerLink::sendMessage(const QString& command, const QString& origin)
{
    manager_->sendMessage(command, origin);
}

void BLEManagerLink::enqueueMessage(const QString& command, bool atFront)
{
    // Without a sender the command is dropped, not kept for later, and the caller is not told.
    // hasMessageSender tells beforehand.
    if (manager_->messageSender)
        manager_->messageSender->enqueueMessage(command, atFront);
}

void BLEManagerLink::writeValue(const QString& command)
{
    manager_->writeValue(command);
}

void BLEManagerLink::enqueueGuardedMessages(
    const QStringList& commands, std::function<bool()> shouldSend, std::function<void(const QString&)> didSend)
{
    // Both callbacks go to the sender with the commands; neither is run here, and without a sender
    // neither is kept.
    if (manager_->messageSender)
        manager_->messageSender->enqueueMessages(commands, std::move(shouldSend), std::move(didSend));
}

void BLEManagerLink::removeQueuedPowerCommands()
{
    if (manager_->messageSender)
        manager_->messageSender->removeQueuedPowerCommands();
}

bool BLEManagerLink::isIntentionalDisconnect() const
{
    return manager_->intentionalDisconnect;
}

void BLEManagerLink::setIntentionalDisconnect(bool intentional)
{
    manager_->intentionalDisconnect = intentional;
}

void BLEManagerLink::cancelConnectionAttempt(const QString& reason)
{
    // Held as a copy, not as a reference into the manager, so the argument stays the same even if
    // cancelling changes blePeripheral.
    if (const auto peripheral = manager_->blePeripheral.get())
        manager_->cancelConnectionAttempt(peripheral, reason);
}

bool BLEManagerLink::unitSupportsChargeDeadline() const
{
    return manager_->unitSupportsChargeDeadline();
}

bool BLEManagerLink::sendChargeDeadlineCommand(const QString& command)
{
    return manager_->sendChargeDeadlineCommand(command);
}

int BLEManagerLink::removeQueuedMessages(const std::function<bool(const QString&)>& drop)
{
    // Zero can mean that nothing matched or that there is no sender; the result does not tell the
    // two apart.
    return manager_->messageSender ? manager_->messageSender->removeQueuedMessages(drop) : 0;
}

bool BLEManagerLink::hasQueuedMessages() const
{
    return manager_->messageSender && !manager_->messageSender->sendBuffer.empty();
}

bool BLEManagerLink::hasQueuedMessage(const std::function<bool(const QString&)>& matches) const
{
    if (!manager_->messageSender)
        return false;
    const auto& queue = manager_->messageSender->sendBuffer;
    // The buffer is walked in place, so the predicate must not add or remove messages. The walk
    // stops at the first match, so the predicate may not see the later entries.
    return std::any_of(
        queue.begin(), queue.end(), [&](const BLEMessageSender::PendingMessage& entry) { return matches(entry.text); });
}

// Covers both places a command can be: a write the manager reports on its way, then the send
// buffer. The text must match in full: asking for "A" does not find a queued "A1". The manager is
// asked first, so a write still counts when there is no sender.
bool BLEManagerLink::hasMessageOnItsWay(const QString& command) const
{
    if (manager_->hasWriteOnItsWay(command))
        return true;
    if (!manager_->messageSender)
        return false;
    const auto& queue = manager_->messageSender->sendBuffer;
    return std::any_of(queue.begin(), queue.end(),
        [&](const BLEMessageSender::PendingMessage& entry) { return entry.text == command; });
}

bool BLEManagerLink::hasMessageSender() const
{
    return manager_->messageSender != nullptr;
}

bool BLEManagerLink::messageSenderHasDelegate() const
{
    // The delegate is the bridge, not the engine, so this can stay true after the engine itself is
    // gone.
    return manager_->messageSender && !manager_->messageSender->delegate.expired();
}

void BLEManagerLink::setMessageSenderDelegate(std::weak_ptr<ControlEngine> engine)
{
    // Nothing is remembered for a sender that comes later; the call has to be made again once
    // there is one.
    if (!manager_->messageSender)
        return;
    // The sender holds its delegate weakly, so bridge_ is what keeps the bridge alive. A local
    // variable here would leave the delegate expired as soon as the method returned.
    bridge_ = std::make_shared<SenderDelegateBridge>(std::move(engine));
    manager_->messageSender->delegate = bridge_;
}

bool BLEManagerLink::hasCentralManager() const
{
    return manager_->centralManager != nullptr;
}

std::vector<EngineBleLink::KnownPeripheral> BLEManagerLink::retrievePeripherals(const QUuid& identifier) const
{
    // The engine gets plain identifiers and names, not the platform's peripheral objects. The list
    // is empty both without a central manager and when the lookup finds nothing.
    std::vector<KnownPeripheral> known;
    if (!manager_->centralManager)
        return known;
    for (const auto& peripheral : manager_->centralManager->retrievePeripherals({identifier}))
        known.push_back({peripheral->identifier(), peripheral->name()});
    return known;
}

void BLEManagerLink::connectPeripheral(const QUuid& identifier)
{
    if (!manager_->centralManager)
        return;
    // The engine knows only the identifier, so the peripheral is looked up again here. If nothing
    // is found, no connection is started and the caller is not told.
    const auto found = manager_->centralManager->retrievePeripherals({identifier});
    if (!found.empty())
        manager_->centralManager->connect(found.front());
}

void BLEManagerLink::cancelPeripheralConnection()
{
    if (manager_->blePeripheral.get())
        manager_->cutLink(manager_->blePeripheral.get());
}

void BLEManagerLink::setBLEConnected(bool connected)
{
    // Writes the manager's flag only; no connect or disconnect is requested here.
    manager_->isBLEConnected = connected;
}

void BLEManagerLink::enqueueMessagesAtFront(const QStringList& commands)
{
    if (manager_->messageSender)
        manager_->messageSender->enqueueMessagesAtFront(commands);
}

bool BLEManagerLink::isBLEConnected() const
{
    return manager_->isBLEConnected.get();
}

std::optional<Date> BLEManagerLink::lastRxAt() const
{
    return manager_->lastRxAt;
}

void BLEManagerLink::clearLastRxAt()
{
    manager_->lastRxAt.reset();
}

// An attempt still under way counts as well, so true does not mean that messages can be sent yet.
bool BLEManagerLink::isPeripheralConnectingOrConnected() const
{
    const auto& peripheral = manager_->blePeripheral.get();
    return peripheral
        && (peripheral->state() == BlePeripheralState::connecting
            || peripheral->state() == BlePeripheralState::connected);
}

QString BLEManagerLink::peripheralStateName() const
{
    const auto& peripheral = manager_->blePeripheral.get();
    return peripheral ? blePeripheralStateName(peripheral->state()) : QStringLiteral("nil");
}

// Reads the same flag as isIntentionalDisconnect; the interface has both names, so the two must
// stay in step.
bool BLEManagerLink::intentionalDisconnect() const
{
    return manager_->intentionalDisconnect;
}

std::optional<QString> BLEManagerLink::firstServiceUUID() const
{
    const auto& peripheral = manager_->blePeripheral.get();
    if (!peripheral)
        return std::nullopt;
    // The list may be absent, empty or start with a null entry. All three are checked in this
    // order before front() is used, since front() on an empty list is undefined.
    const auto services = peripheral->services();
    if (!services || services->empty() || !services->front())
        return std::nullopt;
    return services->front()->uuid().uuidString();
}

} // namespace voltaro
