/*
 * Drives one BLE device through Qt's LE controller and reports each outcome to a delegate through
 * the main queue. An attempt runs from startConnection, through awaitOldLinkEnd if an old link is
 * still closing, to openController, whose signal handlers then move state_ on. Service discovery
 * fills links_, and characteristic discovery attaches the handlers of one service, so the calls
 * must come in that order. Reads, acknowledged writes and subscriptions wait in queues on their
 * service link until a Qt signal settles them. disposeController drops controller, links and
 * queues together, after which handles from that connection are refused.
 */
#include "platform/bluetooth/bluez_peripheral.h"

#include "platform/bluetooth/bluez_adapter_watch.h"

#include "platform/bluetooth/ble_address.h"
#include "platform/bluetooth/bluez_ble_central.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/platform_log.h"

#include <QBluetoothUuid>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QLowEnergyDescriptor>

namespace voltaro {

namespace {

// An absent filter and an empty list both accept every UUID; only a list with entries restricts.
// With the list {A, B}, A passes and C does not.
bool wanted(const std::optional<std::vector<BleUuid>>& filter, const BleUuid& uuid)
{
    return !filter || filter->empty() || std::find(filter->begin(), filter->end(), uuid) != filter->end();
}

BleError errorText(const QString& text)
{
    return BleError {text};
}

} // namespace

// The identifier is computed from the address once and stays fixed, even when updateInfo later
// replaces info_.
BluezPeripheral::BluezPeripheral(std::weak_ptr<BluezBleCentral> central, const QBluetoothDeviceInfo& info)
    : central_(std::move(central))
    , info_(info)
    , identifier_(BleAddressMapping::identifierForAddress(info.address().toUInt64()))
{
}

BluezPeripheral::~BluezPeripheral()
{
    // The controller is created without a parent, so nothing else would delete it. The body of the
    // destructor runs while context_ and links_ still exist, which disposeController needs.
    disposeController();
}

// Hands a call for the peripheral's own delegate to the main queue. The queued call holds a weak
// pointer, so it is dropped if the peripheral has gone by then, and the delegate is looked up when
// the call runs, not when it is posted.
template <class F> void BluezPeripheral::post(F&& call)
{
    std::weak_ptr<BlePeripheral> weak = weak_from_this();
    MainQueue::post([weak, call = std::forward<F>(call)]() {
        auto self = std::static_pointer_cast<BluezPeripheral>(weak.lock());
        if (!self)
            return;
        if (auto d = self->delegate())
            call(self, *d);
    });
}

// For events that belong to the central's delegate: connected, failed, disconnected. If the
// central no longer exists the event is dropped.
template <class F> void BluezPeripheral::postToCentral(F&& call)
{
    if (auto central = central_.lock())
        central->postToDelegate(std::forward<F>(call));
}

QString BluezPeripheral::deviceName(const QBluetoothDeviceInfo& info)
{
    const QString name = info.name();
    QString asAddress = name;
    // The replacement serves the comparison alone. The name "AA-BB-CC-DD-EE-FF" turns into the
    // device's own address and counts as no name, while "Lab-12" is compared as "Lab:12", does not
    // match and is returned unchanged.
    asAddress.replace(QLatin1Char('-'), QLatin1Char(':'));
    if (asAddress.compare(info.address().toString(), Qt::CaseInsensitive) == 0)
        return {};
    return name;
}

std::optional<QString> BluezPeripheral::name() const
{
    const QString name = deviceName(info_);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// Takes over newer scan data unless that would lose a name: a nameless sighting replaces a
// nameless record but not a named one. The record is kept or replaced as a whole, and
// openController builds its controller from it.
void BluezPeripheral::updateInfo(const QBluetoothDeviceInfo& info)
{
    if (!deviceName(info).isEmpty() || deviceName(info_).isEmpty())
        info_ = info;
}

// Tears down the current controller and all that hangs on it; without one it does nothing. state_
// is left alone, so the caller sets it.
void BluezPeripheral::disposeController()
{
    if (!controller_)
        return;
    // Signals are cut before the disconnect below, so that closing the link on purpose does not
    // come back through the handlers as an error or a lost connection.
    QObject::disconnect(controller_, nullptr, &context_, nullptr);
    for (auto& [uuid, link] : links_)
        if (link.service)
            QObject::disconnect(link.service, nullptr, &context_, nullptr);
    if (controller_->state() != QLowEnergyController::UnconnectedState) {
        controller_->disconnectFromDevice();
        // Outlives the controller: the next startConnection sees it and waits for the old link to
        // end. Only awaitOldLinkEnd clears it.
        oldLinkClosing_ = true;
    }
    // Deleted later, not at once, because this can run inside a handler of a signal that the same
    // controller is emitting. The service objects are its children and go with it.
    controller_->deleteLater();
    controller_ = nullptr;
    // Takes the pending operations along and makes every characteristic handle of this link stale.
    // New handles are created after the next connection.
    links_.clear();
    discovered_.reset();
    servicesDiscoveryRequested_ = false;
}

// Does one of three things by state: a connected peripheral reports success again, so the caller
// still gets its answer; a connecting one leaves the answer to the running attempt; a disconnected
// one starts afresh.
void BluezPeripheral::startConnection()
{
    if (state_ == BlePeripheralState::connected) {
        std::shared_ptr<BlePeripheral> self = shared_from_this();
        postToCentral([self](BleCentral& c, BleCentralDelegate& d) { d.centralDidConnect(c, self); });
        return;
    }
    if (state_ == BlePeripheralState::connecting)
        return;
    // A fresh controller for every attempt.
    disposeController();
    // Set before any waiting, because awaitOldLinkEnd takes "connecting, with no controller yet"
    // as the sign that the attempt is still wanted.
    state_ = BlePeripheralState::connecting;
    if (oldLinkClosing_) {
        // 30 repeats at 0.1 s give BlueZ about three seconds, plus the time of the replies, to let
        // go of the old link.
        awaitOldLinkEnd(30);
        return;
    }
    openController();
}

// Asks BlueZ for its device list and looks for this address as connected. While it is, the
// question is repeated until checksLeft reaches 0; then the controller is opened regardless, so an
// attempt cannot hang here on a link that stays up.
void BluezPeripheral::awaitOldLinkEnd(int checksLeft)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    // Asynchronous, so the calling thread is not blocked. As a child of context_ the watcher
    // cannot outlive the peripheral.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), &context_);
    std::weak_ptr<BlePeripheral> weak = weak_from_this();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [weak, watcher, checksLeft]() {
        watcher->deleteLater();
        auto self = std::static_pointer_cast<BluezPeripheral>(weak.lock());
        // After a cancel and a new start, an older chain of checks may still be running and finds
        // the state "connecting" again. Whichever chain opens the controller first sets
        // controller_, and the others stop here.
        if (!self || self->state_ != BlePeripheralState::connecting || self->controller_)
            return; // cancelled meanwhile
        // Stays false when the device is missing from the reply, so a device BlueZ does not list
        // counts as disconnected.
        bool stillConnected = false;
        for (const QVariantMap& properties : bluezDevices(watcher->reply()))
            if (QBluetoothAddress(properties.value(QStringLiteral("Address")).toString()) == self->info_.address()
                && properties.value(QStringLiteral("Connected")).toBool())
                stillConnected = true;
        if (stillConnected && checksLeft > 0) {
            MainQueue::after(0.1, [weak, checksLeft]() {
                auto again = std::static_pointer_cast<BluezPeripheral>(weak.lock());
                // Tested again because the attempt can be cancelled, or another chain can open the
                // controller, during the pause.
                if (again && again->state_ == BlePeripheralState::connecting && !again->controller_)
                    again->awaitOldLinkEnd(checksLeft - 1);
            });
            return;
        }
        self->oldLinkClosing_ = false;
        self->openController();
    });
}

// Expects controller_ to be null: startConnection disposes of the old one first, and
// awaitOldLinkEnd checks for it. A controller overwritten here would have no owner left to delete
// it.
void BluezPeripheral::openController()
{
    controller_ = QLowEnergyController::createCentral(info_);
    std::weak_ptr<BlePeripheral> weak = weak_from_this();
    // Handlers capture a weak pointer, so that a signal connection does not keep the peripheral
    // alive. Each one locks it for as long as it runs.
    auto locked = [weak]() { return std::static_pointer_cast<BluezPeripheral>(weak.lock()); };

    QObject::connect(controller_, &QLowEnergyController::connected, &context_, [locked]() {
        auto self = locked();
        if (!self || self->state_ != BlePeripheralState::connecting)
            return;
        // The state changes at once, while the delegate hears of it later from the queue. By then
        // a cancel may already have changed the state again.
        self->state_ = BlePeripheralState::connected;
        // A strong reference, in the type the delegate takes; it keeps the peripheral alive until
        // the queued callback has run.
        std::shared_ptr<BlePeripheral> handle = self;
        self->postToCentral([handle](BleCentral& c, BleCentralDelegate& d) { d.centralDidConnect(c, handle); });
    });
    QObject::connect(
        controller_, &QLowEnergyController::errorOccurred, &context_, [locked](QLowEnergyController::Error) {
            auto self = locked();
            if (!self || !self->controller_)
                return;
            // The text has to be copied now, as disposeController below sets controller_ to null.
            const BleError error = errorText(self->controller_->errorString());
            std::shared_ptr<BlePeripheral> handle = self;
            const auto before = self->state_;
            if (before == BlePeripheralState::connecting) {
                self->state_ = BlePeripheralState::disconnected;
                self->disposeController();
                self->postToCentral([handle, error](BleCentral& c, BleCentralDelegate& d) {
                    d.centralDidFailToConnect(c, handle, error);
                });
            } else if (before == BlePeripheralState::connected && self->servicesDiscoveryRequested_
                && !self->discovered_) {
                // The link itself stays up. With the request cleared, a late discoveryFinished is
                // ignored and the delegate may ask again.
                self->servicesDiscoveryRequested_ = false;
                self->post([error](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                    d.peripheralDidDiscoverServices(p, error);
                });
            }
        });
    QObject::connect(controller_, &QLowEnergyController::disconnected, &context_, [locked]() {
        auto self = locked();
        // Handles only the loss of an established link. A disconnect the application asked for
        // does not arrive here, since cancelConnection has cut the signals by then.
        if (!self || self->state_ != BlePeripheralState::connected)
            return;
        self->state_ = BlePeripheralState::disconnected;
        self->disposeController();
        std::shared_ptr<BlePeripheral> handle = self;
        const BleError error = errorText(QStringLiteral("The connection was lost."));
        self->postToCentral(
            [handle, error](BleCentral& c, BleCentralDelegate& d) { d.centralDidDisconnect(c, handle, error); });
    });
    QObject::connect(controller_, &QLowEnergyController::discoveryFinished, &context_, [locked]() {
        if (auto self = locked())
            self->finishServiceDiscovery();
    });
    // Started last, so that no signal can be emitted before its handler is connected.
    controller_->connectToDevice();
}

// Ends an attempt or a connection and reports it without an error, which is how the delegate tells
// it from a lost link. If the attempt was still waiting for an old link there is no controller to
// dispose of; the state change stops the wait, and oldLinkClosing_ stays set, so the next attempt
// waits again.
void BluezPeripheral::cancelConnection()
{
    if (state_ == BlePeripheralState::disconnected)
        return;
    state_ = BlePeripheralState::disconnected;
    disposeController();
    std::shared_ptr<BlePeripheral> handle = shared_from_this();
    postToCentral([handle](BleCentral& c, BleCentralDelegate& d) { d.centralDidDisconnect(c, handle, std::nullopt); });
}

// Without a connection the call is ignored and no callback follows.
void BluezPeripheral::discoverServices(const std::optional<std::vector<BleUuid>>& serviceUUIDs)
{
    if (!controller_ || state_ != BlePeripheralState::connected)
        return;
    // Kept for finishServiceDiscovery, which runs later. A second call during a running discovery
    // replaces the filter, and both are answered by one callback that uses the newer one.
    serviceFilter_ = serviceUUIDs;
    servicesDiscoveryRequested_ = true;
    // Once the controller knows the services, the answer comes from its list without asking the
    // device again, even for a different filter.
    if (controller_->state() == QLowEnergyController::DiscoveredState)
        finishServiceDiscovery();
    else if (controller_->state() != QLowEnergyController::DiscoveringState)
        controller_->discoverServices();
}

void BluezPeripheral::finishServiceDiscovery()
{
    // Lets one request produce one answer, whether it arrives by the signal or by the direct call
    // from discoverServices.
    if (!controller_ || !servicesDiscoveryRequested_)
        return;
    servicesDiscoveryRequested_ = false;
    std::vector<std::shared_ptr<BleService>> list;
    for (const QBluetoothUuid& qtUuid : controller_->services()) {
        const BleUuid uuid {QUuid(qtUuid)};
        if (!wanted(serviceFilter_, uuid))
            continue;
        // Creates the link on first sight and finds it again on a repeated discovery, so that the
        // application keeps the same service handle throughout a connection.
        auto& link = links_[uuid];
        if (!link.handle)
            link.handle = std::make_shared<BleService>(uuid, weak_from_this());
        list.push_back(link.handle);
    }
    // Replaces the earlier result and does not add to it. After a discovery of A and then one of
    // B, services() gives only B, while links_ holds both and A can still be used. It is set
    // before the post so that the delegate finds it filled.
    discovered_ = list;
    post([](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
        d.peripheralDidDiscoverServices(p, std::nullopt);
    });
}

// The service must have been found by discoverServices on this connection; otherwise the call is
// ignored without a callback.
void BluezPeripheral::discoverCharacteristics(
    const std::optional<std::vector<BleUuid>>& characteristicUUIDs, const std::shared_ptr<BleService>& service)
{
    if (!controller_ || !service || state_ != BlePeripheralState::connected)
        return;
    auto it = links_.find(service->uuid());
    if (it == links_.end())
        return;
    ServiceLink& link = it->second;
    // Stored first, because the stateChanged handler reads it and may run within this very call.
    link.wanted = characteristicUUIDs;
    if (!link.service) {
        // Created once per link and then reused: attaching the handlers to it twice would deliver
        // every event twice. The controller is its parent and deletes it.
        link.service = controller_->createServiceObject(QBluetoothUuid(service->uuid().toQUuid()), controller_);
        if (!link.service) {
            post([service](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                d.peripheralDidDiscoverCharacteristics(p, service, errorText(QStringLiteral("Unknown service.")));
            });
            return;
        }
        attachService(link);
    }
    if (link.service->state() == QLowEnergyService::RemoteServiceDiscovered) {
        // Qt does not discover the details of a ready service again and so would emit nothing.
        // Emitting the signal by hand runs the usual handler, which builds the list anew with the
        // current filter and reports it.
        emit link.service->stateChanged(QLowEnergyService::RemoteServiceDiscovered);
        return;
    }
    // Values are not read during discovery: the dongle answers reads with stale replies.
    link.service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
}

// Connects the signals of one service object to the delegate. The handlers keep the service UUID
// and not the link reference, since disposeController may destroy the link; each event looks it up
// again.
void BluezPeripheral::attachService(ServiceLink& link)
{
    const BleUuid serviceUuid = link.handle->uuid();
    std::weak_ptr<BlePeripheral> weak = weak_from_this();
    auto locked = [weak]() { return std::static_pointer_cast<BluezPeripheral>(weak.lock()); };
    // Translates Qt's characteristic into the handle given to the application. It is null for one
    // that the filter left out, and events for it are then dropped.
    auto handleFor = [locked, serviceUuid](const QLowEnergyCharacteristic& c) -> std::shared_ptr<BleCharacteristic> {
        auto self = locked();
        if (!self)
            return nullptr;
        auto it = self->links_.find(serviceUuid);
        if (it == self->links_.end())
            return nullptr;
        auto found = it->second.characteristics.find(BleUuid(QUuid(c.uuid())));
        return found == it->second.characteristics.end() ? nullptr : found->second;
    };

    QLowEnergyService* service = link.service;
    QObject::connect(service, &QLowEnergyService::stateChanged, &context_,
        [locked, serviceUuid](QLowEnergyService::ServiceState state) {
            auto self = locked();
            if (!self || state != QLowEnergyService::RemoteServiceDiscovered)
                return;
            auto it = self->links_.find(serviceUuid);
            if (it == self->links_.end() || !it->second.service)
                return;
            ServiceLink& l = it->second;
            std::vector<std::shared_ptr<BleCharacteristic>> list;
            for (const auto& c : l.service->characteristics()) {
                const BleUuid uuid {QUuid(c.uuid())};
                if (!wanted(l.wanted, uuid))
                    continue;
                // An existing handle is kept, because qtCharacteristic compares handles by pointer
                // and a new object would make the one the application holds invalid.
                auto& handle = l.characteristics[uuid];
                if (!handle)
                    handle = std::make_shared<BleCharacteristic>(uuid, l.handle);
                list.push_back(handle);
            }
            l.handle->setCharacteristics(list);
            // From here on, a service error that belongs to no operation is logged and no longer
            // reported as a failed discovery.
            l.detailsDiscovered = true;
            auto serviceHandle = l.handle;
            self->post([serviceHandle](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                d.peripheralDidDiscoverCharacteristics(p, serviceHandle, std::nullopt);
            });
        });
    // Returns a pointer into links_, valid only until the links are cleared; handlers use it at
    // once and do not put it into a posted call.
    auto linkOf = [locked, serviceUuid]() -> ServiceLink* {
        auto self = locked();
        if (!self)
            return nullptr;
        auto it = self->links_.find(serviceUuid);
        return it == self->links_.end() ? nullptr : &it->second;
    };
    auto deliverValue = [locked](const std::shared_ptr<BleCharacteristic>& handle, const QByteArray& value) {
        if (auto self = locked())
            self->post([handle, value](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                // The value is stored in the queued call, right before its callback, and not when
                // the signal arrives. If 1 and 2 come in before the queue runs, the first callback
                // sees 1 and the second sees 2; storing early would show 2 both times.
                handle->setValue(value);
                d.peripheralDidUpdateValue(p, handle, std::nullopt);
            });
    };
    QObject::connect(service, &QLowEnergyService::characteristicChanged, &context_,
        [handleFor, linkOf, deliverValue](const QLowEnergyCharacteristic& c, const QByteArray& value) {
            auto handle = handleFor(c);
            ServiceLink* link = linkOf();
            if (!handle || !link)
                return;
            // Notes a change that arrives while a read of the same characteristic is pending,
            // since the read's reply may repeat it. The change itself is delivered right away.
            if (std::find(link->reads.begin(), link->reads.end(), handle) != link->reads.end())
                link->changedDuringRead[handle->uuid()] = value;
            deliverValue(handle, value);
        });
    QObject::connect(service, &QLowEnergyService::characteristicRead, &context_,
        [handleFor, linkOf, deliverValue](const QLowEnergyCharacteristic& c, const QByteArray& value) {
            auto handle = handleFor(c);
            ServiceLink* link = linkOf();
            if (!handle || !link)
                return;
            auto pending = std::find(link->reads.begin(), link->reads.end(), handle);
            if (pending != link->reads.end())
                link->reads.erase(pending);
            auto changed = link->changedDuringRead.find(handle->uuid());
            // Example: during a read the change 05 arrives and is delivered. If the reply is 05
            // too, it is swallowed and the delegate gets one callback; if the reply is 07, it is
            // delivered as well.
            const bool alreadyDelivered = changed != link->changedDuringRead.end() && changed->second == value;
            if (changed != link->changedDuringRead.end())
                link->changedDuringRead.erase(changed);
            if (!alreadyDelivered)
                deliverValue(handle, value);
        });
    QObject::connect(service, &QLowEnergyService::characteristicWritten, &context_,
        [locked, handleFor, linkOf](const QLowEnergyCharacteristic& c, const QByteArray&) {
            auto self = locked();
            auto handle = handleFor(c);
            ServiceLink* link = linkOf();
            if (!self || !handle || !link)
                return;
            // Removes the oldest entry of this characteristic, so that a later write error is not
            // blamed on a write that succeeded.
            auto pending = std::find(link->writes.begin(), link->writes.end(), handle);
            if (pending != link->writes.end())
                link->writes.erase(pending);
            self->post([handle](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                d.peripheralDidWriteValue(p, handle, std::nullopt);
            });
        });
    QObject::connect(service, &QLowEnergyService::descriptorWritten, &context_,
        [locked, linkOf](const QLowEnergyDescriptor& descriptor, const QByteArray& value) {
            auto self = locked();
            ServiceLink* link = linkOf();
            if (!self || !link || !link->service
                || descriptor.type() != QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration)
                return;
            // Qt names only the descriptor, so its owner is found by comparing it with the
            // configuration descriptor of each characteristic.
            for (const auto& c : link->service->characteristics()) {
                if (c.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration) != descriptor)
                    continue;
                auto found = link->characteristics.find(BleUuid(QUuid(c.uuid())));
                if (found == link->characteristics.end())
                    continue;
                auto handle = found->second;
                auto pending = std::find(link->subscriptions.begin(), link->subscriptions.end(), handle);
                if (pending != link->subscriptions.end())
                    link->subscriptions.erase(pending);
                // Both the notification and the indication value count as on; only the value for
                // "disabled" counts as off.
                const bool on = value != QLowEnergyCharacteristic::CCCDDisable;
                self->post([handle, on](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                    handle->setNotifying(on);
                    d.peripheralDidUpdateNotificationState(p, handle, std::nullopt);
                });
            }
        });
    QObject::connect(
        service, &QLowEnergyService::errorOccurred, &context_, [locked, linkOf](QLowEnergyService::ServiceError error) {
            auto self = locked();
            ServiceLink* link = linkOf();
            if (!self || !link)
                return;
            const BleError e = errorText(QStringLiteral("GATT error %1").arg(static_cast<int>(error)));
            // Assigns an error to the operation that has waited longest. With writes A and B
            // pending, an error is reported for A and B moves to the front. An empty queue gives
            // null, and the error then goes unreported.
            auto takeOldest = [](std::deque<std::shared_ptr<BleCharacteristic>>& queue) {
                std::shared_ptr<BleCharacteristic> oldest;
                if (!queue.empty()) {
                    oldest = queue.front();
                    queue.pop_front();
                }
                return oldest;
            };
            switch (error) {
            // The three operation errors return and do not break, so that a failed read, write or
            // subscription cannot reach the discovery check below.
            case QLowEnergyService::CharacteristicWriteError:
                if (auto handle = takeOldest(link->writes))
                    self->post([handle, e](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                        d.peripheralDidWriteValue(p, handle, e);
                    });
                return;
            case QLowEnergyService::DescriptorWriteError:
                if (auto handle = takeOldest(link->subscriptions))
                    self->post([handle, e](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                        d.peripheralDidUpdateNotificationState(p, handle, e);
                    });
                return;
            case QLowEnergyService::CharacteristicReadError:
                if (auto handle = takeOldest(link->reads))
                    self->post([handle, e](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                        d.peripheralDidUpdateValue(p, handle, e);
                    });
                return;
            default:
                break;
            }
            // Only while the service details are being discovered is such an error a discovery
            // failure; on a ready link it ends nothing.
            if (link->detailsDiscovered) {
                platformLog(PlatformLogLevel::Warning, QStringLiteral("bluetooth"),
                    QStringLiteral("GATT error %1 on a ready link").arg(static_cast<int>(error)));
                return;
            }
            auto serviceHandle = link->handle;
            self->post([serviceHandle, e](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
                d.peripheralDidDiscoverCharacteristics(p, serviceHandle, e);
            });
        });
}

// Finds the link by the UUID of the characteristic's service; null if the service is gone or not
// on this connection. A handle from an earlier connection still finds the new link here, so
// qtCharacteristic checks the handle itself.
BluezPeripheral::ServiceLink* BluezPeripheral::linkFor(const std::shared_ptr<BleCharacteristic>& characteristic)
{
    if (!characteristic)
        return nullptr;
    auto service = characteristic->service();
    if (!service)
        return nullptr;
    auto it = links_.find(service->uuid());
    return it == links_.end() ? nullptr : &it->second;
}

// Sets *service only when the handle belongs to the current link. Callers start with a null
// pointer and test both it and the returned characteristic, which may be invalid.
QLowEnergyCharacteristic BluezPeripheral::qtCharacteristic(
    const std::shared_ptr<BleCharacteristic>& characteristic, QLowEnergyService** service)
{
    ServiceLink* link = linkFor(characteristic);
    if (!link || !link->service)
        return {};
    // Only the handle this link handed out: one of an earlier link names a dead GATT object.
    auto current = link->characteristics.find(characteristic->uuid());
    if (current == link->characteristics.end() || current->second != characteristic)
        return {};
    *service = link->service;
    return link->service->characteristic(QBluetoothUuid(characteristic->uuid().toQUuid()));
}

// Reports success without looking at the link. A characteristic that is not on it is refused when
// setNotifyValue, readValue or writeValue uses it.
void BluezPeripheral::discoverDescriptors(const std::shared_ptr<BleCharacteristic>& characteristic)
{
    // Descriptors come with the service details.
    post([characteristic](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
        d.peripheralDidDiscoverDescriptors(p, characteristic, std::nullopt);
    });
}

void BluezPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<BleCharacteristic>& characteristic)
{
    QLowEnergyService* service = nullptr;
    const QLowEnergyCharacteristic c = qtCharacteristic(characteristic, &service);
    // Subscribing means writing this descriptor; a characteristic without one is answered with an
    // error.
    const QLowEnergyDescriptor cccd = c.isValid()
        ? c.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration)
        : QLowEnergyDescriptor();
    if (!service || !cccd.isValid()) {
        post([characteristic](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
            d.peripheralDidUpdateNotificationState(
                p, characteristic, errorText(QStringLiteral("The characteristic cannot notify.")));
        });
        return;
    }
    // Written on every call: BlueZ forgets the subscription when a link ends.
    linkFor(characteristic)->subscriptions.push_back(characteristic);
    // The characteristic was queued before this request, so its result finds the entry however
    // soon it comes. descriptorWritten or a descriptor write error removes it.
    service->writeDescriptor(
        cccd, enabled ? QLowEnergyCharacteristic::CCCDEnableNotification : QLowEnergyCharacteristic::CCCDDisable);
}

void BluezPeripheral::readValue(const std::shared_ptr<BleCharacteristic>& characteristic)
{
    QLowEnergyService* service = nullptr;
    const QLowEnergyCharacteristic c = qtCharacteristic(characteristic, &service);
    if (service && c.isValid()) {
        // linkFor cannot return null here, as qtCharacteristic has just set the service from that
        // same link. The result reaches the delegate through peripheralDidUpdateValue, as a
        // notification does.
        linkFor(characteristic)->reads.push_back(characteristic);
        service->readCharacteristic(c);
        return;
    }
    post([characteristic](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
        d.peripheralDidUpdateValue(p, characteristic,
            errorText(QStringLiteral("Not read: the characteristic is not on the current connection.")));
    });
}

void BluezPeripheral::writeValue(
    const QByteArray& data, const std::shared_ptr<BleCharacteristic>& characteristic, BleWriteType type)
{
    QLowEnergyService* service = nullptr;
    const QLowEnergyCharacteristic c = qtCharacteristic(characteristic, &service);
    if (!service || !c.isValid()) {
        post([characteristic](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
            d.peripheralDidWriteValue(p, characteristic,
                errorText(QStringLiteral("Not written: the characteristic is not on the current connection.")));
        });
        return;
    }
    // The characteristic decides: BlueZ refuses a write type its flags do not offer.
    const auto properties = c.properties();
    // The requested type is changed only when the characteristic lacks it and offers the other. A
    // write with response to one that has only WriteNoResponse goes out without; if both or
    // neither are offered, the request stands.
    bool withResponse = type == BleWriteType::withResponse;
    if (withResponse && !properties.testFlag(QLowEnergyCharacteristic::Write)
        && properties.testFlag(QLowEnergyCharacteristic::WriteNoResponse))
        withResponse = false;
    else if (!withResponse && !properties.testFlag(QLowEnergyCharacteristic::WriteNoResponse)
        && properties.testFlag(QLowEnergyCharacteristic::Write))
        withResponse = true;
    // Only acknowledged writes are queued. Qt emits characteristicWritten for no others, so an
    // entry for one would stay at the front and take the blame for a later write's error.
    if (withResponse)
        linkFor(characteristic)->writes.push_back(characteristic);
    service->writeCharacteristic(
        c, data, withResponse ? QLowEnergyService::WriteWithResponse : QLowEnergyService::WriteWithoutResponse);
}

// Answers every request with an error; the 0 beside it only fills the parameter and is not a
// measurement.
void BluezPeripheral::readRSSI()
{
    post([](const std::shared_ptr<BluezPeripheral>& p, BlePeripheralDelegate& d) {
        d.peripheralDidReadRSSI(
            p, 0, errorText(QStringLiteral("Signal strength of a connected device is not available.")));
    });
}

} // namespace voltaro
