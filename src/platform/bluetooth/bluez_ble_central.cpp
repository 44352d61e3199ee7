/*
 * Implements a central on BlueZ through Qt Bluetooth and D-Bus. Adapter changes, local device
 * signals and scan errors lead to refreshState(), which stores the new state, drops the scan when
 * the adapter is not powered on and posts a report. Sightings from the shared scan pass the
 * service filter, then the duplicate check, then peripheralFor(), which keeps one object per
 * identifier in known_. Retrieval uses the same table, so a device keeps its object whichever way
 * it was found.
 */
#include "platform/bluetooth/bluez_ble_central.h"

#include "platform/bluetooth/ble_address.h"
#include "platform/bluetooth/bluez_peripheral.h"
#include "platform/bluetooth/bluez_scan_owner.h"
#include "platform/runtime/platform_log.h"

#include <QBluetoothUuid>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <algorithm>

namespace voltaro {

namespace {

const QString kCategory = QStringLiteral("bluetooth");

std::vector<BleUuid> toBleUuids(const QList<QBluetoothUuid>& list)
{
    std::vector<BleUuid> out;
    for (const auto& u : list)
        out.emplace_back(QUuid(u));
    return out;
}

} // namespace

void BluezBleCentral::preferDbusBackend()
{
    // 5.42 is the first BlueZ with the D-Bus GATT API; a value the user set wins.
    if (!qEnvironmentVariableIsSet("BLUETOOTH_FORCE_DBUS_LE_VERSION"))
        qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", "5.42");
}

std::shared_ptr<BluezBleCentral> BluezBleCentral::create()
{
    preferDbusBackend();
    // start() runs after the shared_ptr has taken ownership, because weak_from_this() gives
    // nothing while the constructor is running.
    std::shared_ptr<BluezBleCentral> central(new BluezBleCentral());
    central->start();
    return central;
}

BluezBleCentral::~BluezBleCentral()
{
    // The scan request is held by the process-wide owner, not by this object, so it has to be
    // given back here.
    if (scanToken_)
        BluezScanOwner::instance().stop(*scanToken_);
}

void BluezBleCentral::start()
{
    attachLocalDevice();
    // Qt's local device stays with the adapter it found at construction: a new one is made
    // whenever an adapter comes or goes.
    adapterWatch_ = std::make_unique<BluezAdapterWatch>([this]() {
        attachLocalDevice();
        refreshState(true);
    });
    // Silent, because the report below is posted in any case; announcing here as well could report
    // the first state twice.
    refreshState(false);
    // Like every central, report the state once after creation.
    postToDelegate([](BleCentral& c, BleCentralDelegate& d) { d.centralDidUpdateState(c); });
}

void BluezBleCentral::recheckAdapter()
{
    // A working adapter needs no new device object; its later changes arrive through the signals
    // already connected.
    if (local_ && local_->isValid())
        return;
    attachLocalDevice();
    refreshState(true);
}

void BluezBleCentral::attachLocalDevice()
{
    // Cuts the old device's signals first, so that only the current device can trigger a refresh.
    if (local_)
        QObject::disconnect(local_.get(), nullptr, &context_, nullptr);
    local_ = std::make_unique<QBluetoothLocalDevice>();
    QObject::connect(local_.get(), &QBluetoothLocalDevice::hostModeStateChanged, &context_,
        [this](QBluetoothLocalDevice::HostMode) { refreshState(true); });
    QObject::connect(
        local_.get(), &QBluetoothLocalDevice::errorOccurred, &context_, [this](QBluetoothLocalDevice::Error error) {
            if (error == QBluetoothLocalDevice::MissingPermissionsError) {
                accessRefused_ = true;
                refreshState(true);
            }
        });
}

// Recomputes the state from the local device and does nothing if neither the state nor the service
// flag changed. The flag is compared too: without an adapter the state stays unsupported when
// BlueZ stops, yet that must still be reported.
void BluezBleCentral::refreshState(bool announce)
{
    const bool present = local_ && local_->isValid();
    const bool powered = present && local_->hostMode() != QBluetoothLocalDevice::HostPoweredOff;
    const BleManagerState next = bleStateForAdapter(present, powered, accessRefused_);
    // Without an adapter, the user is told whether BlueZ itself is missing: asked only then.
    bool serviceRunning = true;
    if (!present) {
        auto bus = QDBusConnection::systemBus();
        serviceRunning = bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value();
    }
    if (next == state_ && serviceRunning == serviceRunning_)
        return;
    state_ = next;
    serviceRunning_ = serviceRunning;
    // The request is given up, not paused: when power returns, nothing here starts the scan again,
    // so the caller has to ask anew.
    if (state_ != BleManagerState::poweredOn)
        stopScan();
    if (announce)
        postToDelegate([](BleCentral& c, BleCentralDelegate& d) { d.centralDidUpdateState(c); });
}

// Ignored unless the adapter is powered on, and not remembered for later; callers wait for the
// poweredOn report.
void BluezBleCentral::scanForPeripherals(const std::optional<std::vector<BleUuid>>& serviceUUIDs, bool allowDuplicates)
{
    if (state_ != BleManagerState::poweredOn)
        return;
    if (scanToken_)
        BluezScanOwner::instance().stop(*scanToken_);
    // Filter, duplicate setting and sightings are set before start(), so that the first sighting
    // is already judged by the new scan's terms. The reset lets devices reported by the previous
    // scan be reported again.
    scanFilter_ = serviceUUIDs;
    allowDuplicates_ = allowDuplicates;
    sightings_.reset();
    // The handlers hold the central weakly, so a scan does not keep it alive, and a result that
    // comes too late is dropped.
    std::weak_ptr<BluezBleCentral> weak = weak_from_this();
    scanToken_ = BluezScanOwner::instance().start(
        serviceUUIDs, allowDuplicates,
        [weak](const QBluetoothDeviceInfo& info) {
            if (auto self = weak.lock())
                self->handleSighting(info);
        },
        [weak](QBluetoothDeviceDiscoveryAgent::Error error) {
            auto self = weak.lock();
            if (!self)
                return;
            platformLog(PlatformLogLevel::Warning, kCategory,
                QStringLiteral("discovery error %1").arg(static_cast<int>(error)));
            if (error == QBluetoothDeviceDiscoveryAgent::MissingPermissionsError)
                self->accessRefused_ = true;
            self->refreshState(true);
        });
}

void BluezBleCentral::stopScan()
{
    if (!scanToken_)
        return;
    const auto token = *scanToken_;
    // Cleared before the owner is called, so a nested stopScan() finds no token and the request is
    // not stopped twice.
    scanToken_.reset();
    BluezScanOwner::instance().stop(token);
}

void BluezBleCentral::handleSighting(const QBluetoothDeviceInfo& info)
{
    const std::vector<BleUuid> services = toBleUuids(info.serviceUuids());
    // The shared scan may run for other centrals' services too, so this central's own filter is
    // applied here. It comes before the duplicate check: an advertisement without the wanted
    // service must not use up the device's single report.
    if (!BleScanRegistry::matches(scanFilter_, services))
        return;
    const QUuid id = BleAddressMapping::identifierForAddress(info.address().toUInt64());
    if (!sightings_.shouldReport(id, info.rssi(), allowDuplicates_))
        return;
    // Made only for sightings that are reported, so filtered devices do not fill known_.
    auto peripheral = peripheralFor(info);
    BleAdvertisementData ad;
    if (const QString name = BluezPeripheral::deviceName(info); !name.isEmpty())
        ad.localName = name;
    ad.serviceUUIDs = services;
    const auto manufacturer = info.manufacturerData();
    for (auto it = manufacturer.cbegin(); it != manufacturer.cend(); ++it)
        ad.manufacturerData[it.key()] = it.value();
    const int rssi = info.rssi();
    std::shared_ptr<BlePeripheral> handle = peripheral;
    // The values are captured by copy because the delegate is called later, when info is gone.
    postToDelegate(
        [handle, ad, rssi](BleCentral& c, BleCentralDelegate& d) { d.centralDidDiscover(c, handle, ad, rssi); });
}

// Returns the one object for this address, with its info refreshed, or creates and remembers it.
// Going through known_ keeps a user's pointer and a later sighting on the same object.
std::shared_ptr<BluezPeripheral> BluezBleCentral::peripheralFor(const QBluetoothDeviceInfo& info)
{
    const QUuid id = BleAddressMapping::identifierForAddress(info.address().toUInt64());
    if (auto existing = known_.value(id)) {
        existing->updateInfo(info);
        return existing;
    }
    auto created = std::make_shared<BluezPeripheral>(weak_from_this(), info);
    known_.insert(id, created);
    return created;
}

void BluezBleCentral::connect(const std::shared_ptr<BlePeripheral>& peripheral)
{
    // A peripheral of another backend fails the cast and is ignored, as is a request while the
    // adapter is not powered on; neither case calls the delegate from here.
    if (auto p = std::dynamic_pointer_cast<BluezPeripheral>(peripheral); p && state_ == BleManagerState::poweredOn)
        p->startConnection();
}

void BluezBleCentral::cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral)
{
    // Unlike connect(), this does not look at the adapter state, so a request can be cancelled
    // after power was lost.
    if (auto p = std::dynamic_pointer_cast<BluezPeripheral>(peripheral))
        p->cancelConnection();
}

std::vector<std::shared_ptr<BlePeripheral>> BluezBleCentral::retrievePeripherals(const std::vector<QUuid>& identifiers)
{
    std::vector<std::shared_ptr<BlePeripheral>> found;
    for (const QUuid& id : identifiers) {
        // Taken as it is, not through peripheralFor(), which would pass the nameless info built
        // below to updateInfo().
        if (auto existing = known_.value(id)) {
            found.push_back(existing);
            continue;
        }
        const auto address = BleAddressMapping::addressForIdentifier(id);
        if (!address)
            continue; // not an identifier this backend made
        // The address alone is enough to make a peripheral, so a stored identifier works before
        // any scan. A result therefore does not prove that the device is near or even exists.
        QBluetoothDeviceInfo info(QBluetoothAddress(*address), QString(), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        found.push_back(peripheralFor(info));
    }
    return found;
}

void BluezBleCentral::retrieveConnectedPeripherals(const std::vector<BleUuid>& serviceUUIDs, PeripheralsHandler done)
{
    if (state_ != BleManagerState::poweredOn) {
        // Posted even though the answer is known, so that the handler does not run inside this
        // call.
        MainQueue::post([done = std::move(done)]() { done({}); });
        return;
    }
    // BlueZ keeps every device it knows under its object manager, with its connection state and
    // the service UUIDs it resolved. The main thread runs the engine: it never waits for the answer.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    // The limit is 2000 ms; after it the call finishes with an error reply, which
    // connectedPeripherals() turns into an empty list.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, 2000), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
        [weak = weak_from_this(), serviceUUIDs, done = std::move(done)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusMessage reply = finished->reply();
            auto self = weak.lock();
            done(self ? self->connectedPeripherals(reply, serviceUUIDs)
                      : std::vector<std::shared_ptr<BlePeripheral>> {});
        });
}

std::vector<std::shared_ptr<BlePeripheral>> BluezBleCentral::connectedPeripherals(
    const QDBusMessage& reply, const std::vector<BleUuid>& serviceUUIDs)
{
    std::vector<std::shared_ptr<BlePeripheral>> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        platformLog(PlatformLogLevel::Warning, kCategory,
            QStringLiteral("cannot list connected devices: %1").arg(reply.errorMessage()));
        return found;
    }
    for (const QVariantMap& properties : bluezDevices(reply)) {
        // A missing property reads as false, so such a device is skipped.
        if (!properties.value(QStringLiteral("Connected")).toBool())
            continue;
        const QStringList uuids = properties.value(QStringLiteral("UUIDs")).toStringList();
        const bool offers = std::any_of(uuids.begin(), uuids.end(), [&](const QString& text) {
            // Parsed before comparing, because the texts may differ:
            // "0000ffd6-0000-1000-8000-00805f9b34fb" equals a requested "FFD6". An empty request
            // matches no device here, whereas an empty scan filter matches all.
            const BleUuid uuid = BleUuid::fromString(text);
            return std::find(serviceUUIDs.begin(), serviceUUIDs.end(), uuid) != serviceUUIDs.end();
        });
        if (!offers)
            continue;
        QBluetoothDeviceInfo info(QBluetoothAddress(properties.value(QStringLiteral("Address")).toString()),
            properties.value(QStringLiteral("Name")).toString(), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        // A device seen before keeps its object and gets the new info; one that was connected
        // without a scan enters known_ here.
        found.push_back(peripheralFor(info));
    }
    return found;
}

} // namespace voltaro
