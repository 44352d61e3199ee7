/*
 * Connects to Bluetooth devices by identifier for an over-the-air update and offers each
 * connection as coroutine calls. The central reports to the transport, which passes connects,
 * failures and losses to the link filed under that identifier; the peripheral reports to its link
 * directly. A link puts answers in one mailbox, where the running call waits for its own kind, and
 * unasked values in another, which next() empties. A wait discards events that do not match, so
 * calls that wait for answers on one link must run one after another. Searches by identifier and
 * for update mode share a single scan.
 */
#include "ota/ble_ota_transport.h"

#include "ota/oad_error.h"
#include "ota/ota_identifiers.h"
#include "platform/runtime/clock.h"

#include <algorithm>

namespace voltaro {

namespace {

using Case = OadError::Case;

Error oadError(Case errorCase, const QString& detail)
{
    return OadError(errorCase, detail).toError();
}

// Stored identifiers and the ones callers ask for both pass through fullUuidString, so that
// lookups compare the same spelling.
QString expanded(const BleUuid& uuid)
{
    return fullUuidString(uuid.uuidString());
}

QString describe(const std::optional<BleError>& error)
{
    return error ? error->localizedDescription : QString();
}

const QString kNoAnswer = QStringLiteral("Bluetooth did not answer in time");

} // namespace

// One link of the transport: every delegate event of its peripheral in `events_`, values no read
// waits for in `notes_`.
class BleOtaTransport::Link final : public OtaConnection,
                                    public BlePeripheralDelegate,
                                    public std::enable_shared_from_this<Link> {
public:
    // `uuid` is filled for notification state, writes and reads, `service` only for characteristic
    // discovery, and `value` only for reads. Connection events carry none of the three.
    struct Event {
        enum class Kind { connectFailed, services, characteristics, notifyState, wrote, read, connected, readyToWrite };
        Kind kind;
        std::optional<BleError> error {};
        QString uuid {};
        BleUuid service {};
        std::optional<QByteArray> value {};
    };

    Link(std::shared_ptr<BlePeripheral> peripheral, std::weak_ptr<BleCentral> central)
        : peripheral_(std::move(peripheral))
        , central_(std::move(central))
    {
    }

    std::optional<QString> name() const override { return peripheral_->name(); }
    bool hasService(const QString& uuid) const override { return services_.contains(fullUuidString(uuid)); }
    bool hasCharacteristic(const QString& uuid) const override { return chars_.contains(fullUuidString(uuid)); }

    // Connects, then discovers the services and the characteristics of each service in turn. The
    // lookups of the other calls depend on the tables filled here, so this has to finish before
    // they are used.
    Task<void> open(double timeout)
    {
        const double deadline = Clock::uptime() + timeout;
        // Each step gets at least half a second, even when the time is nearly used up. With a
        // timeout of 10 and a connect that took 9.8, service discovery still gets 0.5 seconds and
        // not 0.2, so the whole can run slightly past the timeout.
        auto left = [deadline] { return std::max(0.5, deadline - Clock::uptime()); };
        if (auto central = central_.lock())
            central->connect(peripheral_);
        auto connected = co_await await(Event::Kind::connected, {}, left());
        if (!connected)
            co_return connected.error();
        peripheral_->discoverServices(std::nullopt);
        auto services = co_await await(Event::Kind::services, {}, left());
        if (!services)
            co_return services.error();
        if (services->error)
            co_return oadError(Case::transport, QStringLiteral("service discovery: ") + describe(services->error));
        const auto list = peripheral_->services();
        // A device that lists no services still counts as open; hasService and hasCharacteristic
        // then answer false for everything.
        if (!list || list->empty())
            co_return {};
        for (const auto& service : *list)
            services_.insert(expanded(service->uuid()));
        for (const auto& service : *list) {
            peripheral_->discoverCharacteristics(std::nullopt, service);
            // The wait names the service, so a late answer about another service is not mistaken
            // for this one.
            auto discovered = co_await await(Event::Kind::characteristics, {}, left(), service->uuid());
            if (!discovered)
                co_return discovered.error();
            if (discovered->error)
                co_return oadError(
                    Case::transport, QStringLiteral("characteristic discovery: ") + describe(discovered->error));
            // The table is keyed by characteristic alone. If two services hold the same one, the
            // service discovered later wins.
            for (const auto& characteristic :
                service->characteristics().value_or(std::vector<std::shared_ptr<BleCharacteristic>> {}))
                chars_.insert(expanded(characteristic->uuid()), characteristic);
        }
        co_return {};
    }

    Task<void> enableNotifications(QString characteristic, double timeout) override
    {
        auto found = lookUp(characteristic);
        if (!found)
            co_return found.error();
        // Asking a lost link would only run into the timeout, so the loss is reported at once.
        if (down_)
            co_return oadError(Case::disconnected, QStringLiteral("link lost"));
        peripheral_->setNotifyValue(true, found.value());
        auto event = co_await await(Event::Kind::notifyState, fullUuidString(characteristic), timeout);
        if (!event)
            co_return event.error();
        if (event->error)
            co_return oadError(Case::protocolError, QStringLiteral("enable notifications: ") + describe(event->error));
        co_return {};
    }

    Task<void> write(QByteArray value, QString characteristic, bool withResponse, double timeout) override
    {
        auto found = lookUp(characteristic);
        if (!found)
            co_return found.error();
        if (down_)
            co_return oadError(Case::disconnected, QStringLiteral("link lost"));
        // Success here means only that the value was handed over for sending. Callers that need to
        // know it arrived must ask for a response.
        if (!withResponse) {
            // Qt Bluetooth queues unacknowledged writes itself; there is no readiness to wait for.
            peripheral_->writeValue(value, found.value(), BleWriteType::withoutResponse);
            co_return {};
        }
        peripheral_->writeValue(value, found.value(), BleWriteType::withResponse);
        auto event = co_await await(Event::Kind::wrote, fullUuidString(characteristic), timeout);
        if (!event)
            co_return event.error();
        if (event->error)
            co_return oadError(Case::protocolError,
                QStringLiteral("write ") + characteristic + QStringLiteral(": ") + describe(event->error));
        co_return {};
    }

    Task<QByteArray> read(QString characteristic, double timeout) override
    {
        auto found = lookUp(characteristic);
        if (!found)
            co_return found.error();
        const QString uuid = fullUuidString(characteristic);
        // Marked before the request goes out, so that the value that comes back is sent to this
        // wait and not to the notifications or the link's owner.
        wantedReads_.insert(uuid);
        peripheral_->readValue(found.value());
        auto event = co_await await(Event::Kind::read, uuid, timeout);
        if (!event)
            co_return event.error();
        if (event->error)
            co_return oadError(Case::protocolError,
                QStringLiteral("read ") + characteristic + QStringLiteral(": ") + describe(event->error));
        // An answer without a value is an error, while a value of zero bytes is returned as it is.
        if (!event->value)
            co_return oadError(Case::protocolError, QStringLiteral("empty value for ") + characteristic);
        co_return *event->value;
    }

    Task<OtaNotification> next(double timeout) override
    {
        // Notifications that came in before the link went down are still handed out; the loss is
        // reported only once none are left.
        if (down_ && notes_->isEmpty())
            co_return oadError(Case::disconnected, QStringLiteral("link lost"));
        co_return co_await notes_->next(timeout);
    }

    Task<bool> waitUntilGone(double timeout) override { return gone_->wait(timeout); }

    // A link that was up before this transport came (the application's own) is borrowed: closing
    // leaves it up, and its owner gets its peripheral back. Cancelling it would cut the
    // application's link to the dongle.
    void borrowFrom(std::weak_ptr<BlePeripheralDelegate> owner)
    {
        // Must be called while the owner is still the peripheral's delegate, before this link
        // takes that place, or there would be nobody to give it back to.
        borrowed_ = true;
        lender_ = std::move(owner);
    }

    void close() override
    {
        // After a loss or an earlier close the flag is already set, so the connection is not
        // cancelled again.
        const bool wasDown = std::exchange(down_, true);
        if (!wasDown && !borrowed_) {
            if (auto central = central_.lock())
                central->cancelPeripheralConnection(peripheral_);
        }
        giveBack();
        // Closing the mailboxes and firing the latch ends waits still pending on this link, which
        // would otherwise sit until their timeouts.
        events_->close(OadError(Case::disconnected, QStringLiteral("closed")));
        notes_->close(OadError(Case::disconnected, QStringLiteral("closed")));
        gone_->fire();
    }

    // The peripheral disconnected, or Bluetooth went away.
    void markLost(const std::optional<BleError>& error)
    {
        // The owner gets its peripheral back before the waits are ended, so code that wakes up
        // from them finds the delegate already restored.
        giveBack();
        down_ = true;
        const QString text
            = error ? QStringLiteral("link lost: ") + error->localizedDescription : QStringLiteral("link lost");
        events_->close(OadError(Case::disconnected, text));
        notes_->close(OadError(Case::disconnected, text));
        gone_->fire();
    }

    void push(Event event) { events_->put(std::move(event)); }

    // BlePeripheralDelegate
    void peripheralDidDiscoverServices(
        const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>& error) override
    {
        push({Event::Kind::services, error});
    }
    void peripheralDidDiscoverCharacteristics(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleService>& service, const std::optional<BleError>& error) override
    {
        push({Event::Kind::characteristics, error, {}, service->uuid()});
    }
    void peripheralDidUpdateNotificationState(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error) override
    {
        push({Event::Kind::notifyState, error, expanded(characteristic->uuid())});
    }
    void peripheralDidWriteValue(const std::shared_ptr<BlePeripheral>& peripheral,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error) override
    {
        // On a borrowed link the owner's writes go on meanwhile; their answers are the owner's.
        if (auto owner = borrowed_ ? lender_.lock() : nullptr)
            owner->peripheralDidWriteValue(peripheral, characteristic, error);
        push({Event::Kind::wrote, error, expanded(characteristic->uuid())});
    }
    void peripheralDidUpdateValue(const std::shared_ptr<BlePeripheral>& peripheral,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error) override
    {
        const QString uuid = expanded(characteristic->uuid());
        // Removing the mark makes one request take one value. Later values of the same
        // characteristic go to the owner or the notifications again.
        if (wantedReads_.remove(uuid)) {
            push({Event::Kind::read, error, uuid, {}, characteristic->value()});
            return;
        }
        // While the owner of a borrowed link is alive, values that no read asked for go to it and
        // do not reach next(). Once it is gone, they are kept here.
        if (auto owner = borrowed_ ? lender_.lock() : nullptr) {
            owner->peripheralDidUpdateValue(peripheral, characteristic, error);
            return;
        }
        if (characteristic->value())
            notes_->put(OtaNotification {uuid, *characteristic->value()});
    }

private:
    void giveBack()
    {
        // A newer link may have become the delegate in the meantime. Putting the owner back then
        // would cut that link off from its events, so only the current delegate gives way.
        if (borrowed_ && peripheral_->delegate().get() == this)
            peripheral_->setDelegate(lender_);
    }

    Result<std::shared_ptr<BleCharacteristic>> lookUp(const QString& characteristic) const
    {
        const auto it = chars_.find(fullUuidString(characteristic));
        if (it == chars_.end())
            return oadError(Case::protocolError, QStringLiteral("missing characteristic ") + characteristic);
        return it.value();
    }

    // Waits for one kind of event (for `uuid`, or for `service` when given), dropping others.
    Task<Event> await(Event::Kind kind, QString uuid, double allowed, std::optional<BleUuid> service = std::nullopt)
    {
        // One deadline covers the whole loop, so events that are dropped do not prolong the wait.
        // With 5 seconds allowed and an unrelated event after 2, the next round waits for 3.
        const double deadline = Clock::uptime() + allowed;
        for (;;) {
            auto event = co_await events_->next(std::max(0.0, deadline - Clock::uptime()));
            if (!event) {
                // A timeout gets wording meant for the user; other errors, such as a lost link,
                // keep the text they were closed with.
                if (OadError::is(event.error(), Case::timeout))
                    co_return oadError(Case::timeout, kNoAnswer);
                co_return event.error();
            }
            // A failed connect ends the wait whatever it was for, since no other answer can follow
            // it.
            if (event->kind == Event::Kind::connectFailed)
                co_return oadError(Case::transport,
                    QStringLiteral("connect failed: ")
                        + (event->error ? event->error->localizedDescription : QStringLiteral("unknown")));
            // A given service takes precedence over `uuid`, because discovery events leave `uuid`
            // empty. With neither, the kind alone decides, as for connecting.
            const bool matches = event->kind == kind
                && (service ? event->service == *service : (uuid.isEmpty() || event->uuid == uuid));
            if (matches)
                co_return std::move(event.value());
            if (deadline - Clock::uptime() <= 0)
                co_return oadError(Case::timeout, kNoAnswer);
        }
    }

    std::shared_ptr<BlePeripheral> peripheral_;
    // Held weakly, so a link that outlives its transport does not keep the central alive. Closing
    // such a link then skips the cancel and does only its own part.
    std::weak_ptr<BleCentral> central_;
    std::shared_ptr<OtaMailbox<Event>> events_ = OtaMailbox<Event>::create();
    std::shared_ptr<OtaMailbox<OtaNotification>> notes_ = OtaMailbox<OtaNotification>::create();
    std::shared_ptr<OtaLatch> gone_ = OtaLatch::create();
    QSet<QString> services_;
    QHash<QString, std::shared_ptr<BleCharacteristic>> chars_;
    bool down_ = false;
    bool borrowed_ = false;
    std::weak_ptr<BlePeripheralDelegate> lender_;
    QSet<QString> wantedReads_;
};

std::shared_ptr<BleOtaTransport> BleOtaTransport::create()
{
    auto transport = std::shared_ptr<BleOtaTransport>(new BleOtaTransport);
    transport->central_ = BleBackend::shared().makeCentral();
    transport->central_->setDelegate(transport);
    // An adapter that was on before the delegate was set may never report a change, so the latch
    // is fired by hand.
    if (transport->central_->state() == BleManagerState::poweredOn)
        transport->poweredOn_->fire();
    return transport;
}

BleOtaTransport::~BleOtaTransport()
{
    if (central_) {
        central_->stopScan();
        // The delegate is cleared so that the central, if something else still holds it, does not
        // report to a transport that is gone.
        central_->setDelegate({});
    }
}

Task<void> BleOtaTransport::waitPoweredOn(double timeout)
{
    // States that waiting is unlikely to change fail at once with their own reason. Only the
    // remaining ones, where the adapter has not settled yet, go on to the wait.
    switch (central_->state()) {
    case BleManagerState::poweredOn:
        co_return {};
    case BleManagerState::unsupported:
        co_return oadError(Case::transport, QStringLiteral("no Bluetooth adapter"));
    case BleManagerState::unauthorized:
        co_return oadError(Case::transport, QStringLiteral("Bluetooth permission denied"));
    case BleManagerState::poweredOff:
        co_return oadError(Case::transport, QStringLiteral("Bluetooth is off"));
    default:
        break;
    }
    // The wait is capped at 5 seconds: a timeout of 30 waits 5, a timeout of 2 waits 2.
    auto fired = co_await poweredOn_->wait(std::min(5.0, timeout));
    if (fired.ok() && fired.value())
        co_return {};
    co_return oadError(Case::transport, QStringLiteral("Bluetooth is not ready"));
}

Task<std::shared_ptr<OtaConnection>> BleOtaTransport::connect(QString peripheralId, double timeout)
{
    auto self = shared_from_this(); // lives at least as long as this connect
    const QUuid identifier = QUuid::fromString(peripheralId);
    if (identifier.isNull())
        co_return oadError(Case::transport, QStringLiteral("bad device identifier ") + peripheralId);
    auto powered = co_await waitPoweredOn(timeout);
    if (!powered)
        co_return powered.error();
    // The clock starts after the wait for power, so that wait is not taken from the time to
    // connect. With a timeout of 20, a scan that takes 12 leaves 8 for opening, and opening gets
    // at least 1 second in any case.
    const double deadline = Clock::uptime() + timeout;
    std::shared_ptr<BlePeripheral> peripheral;
    // A peripheral the central already knows needs no scan, which saves time and also finds a
    // connected device that no longer advertises.
    const auto known = central_->retrievePeripherals({identifier});
    if (!known.empty()) {
        peripheral = known.front();
    } else {
        auto found = co_await scanForPeripheral(identifier, std::max(1.0, deadline - Clock::uptime()));
        if (!found)
            co_return found.error();
        peripheral = found.value();
    }
    auto link = std::make_shared<Link>(peripheral, central_);
    // The link is filed before it opens because the connect report reaches it through this table;
    // filed later, open() would wait in vain.
    links_[identifier] = link;
    // The present delegate is read as the owner here, so this has to come before the link is set
    // as delegate.
    if (borrowLinks_ && peripheral->state() == BlePeripheralState::connected)
        link->borrowFrom(peripheral->delegate());
    peripheral->setDelegate(link);
    auto opened = co_await link->open(std::max(1.0, deadline - Clock::uptime()));
    if (!opened) {
        // Closing also gives a borrowed peripheral back to its owner, so a failed attempt leaves
        // the application's link as it was.
        link->close();
        co_return opened.error();
    }
    co_return std::static_pointer_cast<OtaConnection>(link);
}

Task<std::shared_ptr<BlePeripheral>> BleOtaTransport::scanForPeripheral(QUuid identifier, double timeout)
{
    auto mailbox = OtaMailbox<std::shared_ptr<BlePeripheral>>::create();
    // The mailbox is registered before the scan starts, so the first sighting is not missed.
    scanTargets_[identifier] = mailbox;
    updateScanning();
    auto found = co_await mailbox->next(timeout);
    // The target is removed whether or not the device was found; a target left behind would keep
    // the scan running.
    stopScanTarget(identifier);
    if (!found) {
        if (OadError::is(found.error(), Case::timeout))
            co_return oadError(
                Case::timeout, QStringLiteral("device ") + uuidText(identifier).left(8) + QStringLiteral(" not found"));
        co_return found.error();
    }
    co_return found.value();
}

void BleOtaTransport::updateScanning()
{
    // The scan runs while at least one search needs it. A scan already running is not started
    // again, and the end of one search does not stop it for the others.
    if (!scanTargets_.empty() || updateModeFinder_) {
        if (!central_->isScanning())
            central_->scanForPeripherals(std::nullopt, false);
    } else if (central_->isScanning()) {
        central_->stopScan();
    }
}

void BleOtaTransport::stopScanTarget(const QUuid& identifier)
{
    scanTargets_.erase(identifier);
    updateScanning();
}

void BleOtaTransport::stopUpdateModeFinder()
{
    updateModeFinder_.reset();
    updateScanning();
}

// Gives none both when nothing was found in time and when Bluetooth was not ready; the caller
// cannot tell the two apart.
Task<std::optional<BleOtaTransport::UpdateModeDevice>> BleOtaTransport::findUpdateModeDevice(double timeout)
{
    auto self = shared_from_this();
    auto powered = co_await waitPoweredOn(timeout);
    if (!powered)
        co_return std::optional<UpdateModeDevice> {};
    auto mailbox = OtaMailbox<UpdateModeDevice>::create();
    updateModeFinder_ = mailbox;
    updateScanning();
    auto found = co_await mailbox->next(timeout);
    // A later call may have put its own mailbox here. Only the call that still owns the search
    // ends it, so an older one running out does not stop the newer.
    if (updateModeFinder_ == mailbox)
        stopUpdateModeFinder();
    if (!found)
        co_return std::optional<UpdateModeDevice> {};
    co_return std::optional<UpdateModeDevice>(found.value());
}

BleOtaTransport::UpdateModeTest BleOtaTransport::isUpdateModeAdvertisement(const BleAdvertisementData& data)
{
    // The name or the manufacturer data alone is enough, but the product comes only from the data.
    // "DFUC" gives update mode with product C, "DFUX" gives update mode without a product, and a
    // bare "DFU" is too short to count.
    UpdateModeTest test;
    if (data.localName == QLatin1String("Voltaro DFU"))
        test.isUpdateMode = true;
    // Company 0x000D, then "DFU" and the product letter.
    const auto it = data.manufacturerData.find(0x000D);
    if (it != data.manufacturerData.end() && it->second.size() >= 4 && it->second.startsWith("DFU")) {
        test.isUpdateMode = true;
        const QChar letter = QChar::fromLatin1(it->second.at(3));
        if (letter == QChar(u'A') || letter == QChar(u'C') || letter == QChar(u'P'))
            test.product = letter;
    }
    return test;
}

void BleOtaTransport::centralDidUpdateState(BleCentral& central)
{
    switch (central.state()) {
    case BleManagerState::poweredOn:
        poweredOn_->fire();
        break;
    case BleManagerState::unsupported:
    case BleManagerState::unauthorized:
    case BleManagerState::poweredOff:
        // With the adapter gone, the links are ended here without waiting for a disconnect report
        // for each. Other states, such as a passing reset, leave them alone.
        for (auto& [id, link] : links_)
            link->markLost(std::nullopt);
        break;
    default:
        break;
    }
}

void BleOtaTransport::centralDidDiscover(
    BleCentral&, const std::shared_ptr<BlePeripheral>& peripheral, const BleAdvertisementData& data, int)
{
    // One advertisement can serve both searches, so a match by identifier does not end the
    // handling.
    const auto target = scanTargets_.find(peripheral->identifier());
    if (target != scanTargets_.end())
        target->second->put(peripheral);
    if (updateModeFinder_) {
        const UpdateModeTest test = isUpdateModeAdvertisement(data);
        if (test.isUpdateMode)
            updateModeFinder_->put(UpdateModeDevice {peripheral->identifier(), test.product});
    }
}

void BleOtaTransport::centralDidConnect(BleCentral&, const std::shared_ptr<BlePeripheral>& peripheral)
{
    // The central may report peripherals this transport never asked for; those without a link are
    // ignored.
    if (auto it = links_.find(peripheral->identifier()); it != links_.end())
        it->second->push({Link::Event::Kind::connected});
}

void BleOtaTransport::centralDidFailToConnect(
    BleCentral&, const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<BleError>& error)
{
    if (auto it = links_.find(peripheral->identifier()); it != links_.end())
        it->second->push({Link::Event::Kind::connectFailed, error});
}

void BleOtaTransport::centralDidDisconnect(
    BleCentral&, const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<BleError>& error)
{
    if (auto it = links_.find(peripheral->identifier()); it != links_.end())
        it->second->markLost(error);
}

} // namespace voltaro
