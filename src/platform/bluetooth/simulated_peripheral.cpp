/*
 * Simulates one device: its advertising timer, its link and its GATT table. A connection request
 * moves the state to connecting and, after a delay, to connected or back to disconnected; an
 * established link ends only through becomeDisconnected(). GATT requests are dropped unless
 * connected, and many check again when the posted answer runs, since the link may end in between.
 * Discovery hands out the same handle objects that the table holds, so later calls find their
 * entry by pointer identity.
 */
#include "platform/bluetooth/simulated_peripheral.h"

#include "platform/bluetooth/simulated_ble_central.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

// A missing filter and an empty one both mean no restriction.
bool wanted(const std::optional<std::vector<BleUuid>>& filter, const BleUuid& uuid)
{
    return !filter || filter->empty() || std::find(filter->begin(), filter->end(), uuid) != filter->end();
}

} // namespace

SimulatedPeripheral::SimulatedPeripheral(
    std::weak_ptr<SimulatedBleWorld> world, QUuid identifier, std::optional<QString> name)
    : world_(std::move(world))
    , identifier_(identifier)
    , name_(std::move(name))
{
}

SimulatedPeripheral::~SimulatedPeripheral()
{
    if (advertisingTimer_)
        advertisingTimer_->invalidate();
    pendingConnect_.cancel();
}

template <class F> void SimulatedPeripheral::postToDelegate(F&& call)
{
    // The queued call holds the peripheral weakly: if it is destroyed first, the answer is
    // dropped. Unlike the central's version, this one leaves the delegate lookup to the call,
    // since some calls have work to do even without a delegate.
    std::weak_ptr<BlePeripheral> weak = weak_from_this();
    MainQueue::post([weak, call = std::forward<F>(call)]() {
        auto self = std::static_pointer_cast<SimulatedPeripheral>(weak.lock());
        if (!self)
            return;
        call(self);
    });
}

// --- advertising ---

void SimulatedPeripheral::setAdvertising(bool advertising, double interval)
{
    // The earlier schedule is discarded first, so a repeated call restarts the phase instead of
    // running two timers.
    if (advertisingTimer_) {
        advertisingTimer_->invalidate();
        advertisingTimer_.reset();
    }
    pausedAdvertisement_.reset();
    advertising_ = advertising;
    if (!advertising)
        return;
    advertisingInterval_ = interval;
    // While connected no timer is started; the time of the first advertisement is stored, and
    // resumeAdvertising() picks it up after the disconnect.
    if (state_ == BlePeripheralState::connected)
        pausedAdvertisement_ = Clock::uptime() + interval;
    else
        startAdvertisingTimer(interval);
}

void SimulatedPeripheral::startAdvertisingTimer(double delay)
{
    std::weak_ptr<BlePeripheral> weak = weak_from_this();
    auto tick = [weak]() {
        if (auto self = std::static_pointer_cast<SimulatedPeripheral>(weak.lock()))
            self->advertise();
    };
    // A full interval needs only the repeating timer. Any other delay takes a one-shot timer
    // first, which calls this method again with the interval and so lands in this branch.
    if (delay == advertisingInterval_) {
        advertisingTimer_ = Timer::scheduled(advertisingInterval_, true, tick);
        return;
    }
    // Back on the schedule it had: one advertisement after `delay`, then every interval.
    advertisingTimer_ = Timer::scheduled(delay, false, [weak, tick]() {
        auto self = std::static_pointer_cast<SimulatedPeripheral>(weak.lock());
        if (!self || !self->advertising_)
            return;
        self->startAdvertisingTimer(self->advertisingInterval_);
        tick();
    });
}

void SimulatedPeripheral::pauseAdvertising()
{
    if (!advertisingTimer_ || !advertisingTimer_->isValid())
        return;
    // The due time is read before the timer goes, as the phase to return to after the connection.
    pausedAdvertisement_ = advertisingTimer_->fireUptime();
    advertisingTimer_->invalidate();
    advertisingTimer_.reset();
}

void SimulatedPeripheral::resumeAdvertising()
{
    if (!advertising_ || !pausedAdvertisement_)
        return;
    // The advertisements that fell in the connection are skipped, the phase is kept (to the
    // millisecond the runtime counts in).
    const auto ms = [](double uptime) { return std::llround(uptime * 1000.0); };
    const double now = Clock::uptime();
    // With an interval of 1.0, a stored time of 10.2 and now at 12.5, the loop steps through 11.2
    // and 12.2 to 13.2, so the next advertisement comes in 0.7. It relies on a positive interval
    // to get past now.
    double next = *pausedAdvertisement_;
    pausedAdvertisement_.reset();
    // A time equal to now in whole milliseconds counts as past and moves on by one interval, so
    // the delay passed on is above zero.
    while (ms(next) <= ms(now))
        next += advertisingInterval_;
    startAdvertisingTimer(next - now);
}

void SimulatedPeripheral::advertise()
{
    // A connected peripheral stops advertising, as the dongle does.
    if (state_ == BlePeripheralState::connected)
        return;
    if (auto world = world_.lock())
        world->deliverAdvertisement(std::static_pointer_cast<SimulatedPeripheral>(shared_from_this()));
}

// --- connections ---

std::vector<std::shared_ptr<SimulatedBleCentral>> SimulatedPeripheral::liveOwners() const
{
    std::vector<std::shared_ptr<SimulatedBleCentral>> live;
    for (const auto& weak : owners_)
        if (auto c = weak.lock())
            live.push_back(c);
    return live;
}

void SimulatedPeripheral::requestConnection(const std::shared_ptr<SimulatedBleCentral>& central)
{
    ++connectRequests_;
    // Compared by locked pointer, so a central that asks twice is listed once and hears later link
    // events once.
    const bool known = std::any_of(owners_.begin(), owners_.end(), [&](const auto& w) { return w.lock() == central; });
    if (!known)
        owners_.push_back(central);
    std::shared_ptr<BlePeripheral> self = shared_from_this();
    if (state_ == BlePeripheralState::connected) {
        central->postToDelegate([self](BleCentral& c, BleCentralDelegate& d) { d.centralDidConnect(c, self); });
        return;
    }
    // An answer is already pending or held back, and the central just added to owners_ will share
    // it: two centrals asking during one delay get the same result.
    if (state_ == BlePeripheralState::connecting)
        return;
    state_ = BlePeripheralState::connecting;
    if (behaviour_ == ConnectionBehaviour::ignore)
        return;
    answerConnection();
}

void SimulatedPeripheral::setConnectionBehaviour(ConnectionBehaviour behaviour)
{
    const bool wasIgnoring = behaviour_ == ConnectionBehaviour::ignore;
    behaviour_ = behaviour;
    // Only a request held back by ignore needs an answer now. Under the other behaviours one is
    // already scheduled, and it reads the behaviour when it runs.
    if (wasIgnoring && behaviour != ConnectionBehaviour::ignore && state_ == BlePeripheralState::connecting)
        answerConnection();
}

void SimulatedPeripheral::answerConnection()
{
    std::weak_ptr<BlePeripheral> weak = weak_from_this();
    pendingConnect_ = MainQueue::after(connectDelay_, [weak]() {
        auto p = std::static_pointer_cast<SimulatedPeripheral>(weak.lock());
        // Checked again because the attempt may have ended while the delay ran.
        if (!p || p->state_ != BlePeripheralState::connecting)
            return;
        std::shared_ptr<BlePeripheral> handle = p;
        if (p->behaviour_ == ConnectionBehaviour::refuse) {
            p->state_ = BlePeripheralState::disconnected;
            // Owners are copied and cleared before the callbacks go out, so a retry starts with a
            // fresh list.
            const auto owners = p->liveOwners();
            p->owners_.clear();
            const BleError error {QStringLiteral("Peer refused the connection.")};
            for (const auto& c : owners)
                c->postToDelegate([handle, error](BleCentral& cc, BleCentralDelegate& d) {
                    d.centralDidFailToConnect(cc, handle, error);
                });
            return;
        }
        p->state_ = BlePeripheralState::connected;
        p->pauseAdvertising();
        p->discovered_.reset();
        for (const auto& c : p->liveOwners())
            c->postToDelegate([handle](BleCentral& cc, BleCentralDelegate& d) { d.centralDidConnect(cc, handle); });
        if (p->connectionHandler_)
            p->connectionHandler_(true);
    });
}

// Common end of a link or an attempt. It leaves owners_ alone: the callers decide who is told and
// clear the list themselves. Only a link that was up resumes advertising and informs the
// connection handler, because an attempt never paused the one or called the other.
void SimulatedPeripheral::becomeDisconnected()
{
    const bool wasConnected = state_ == BlePeripheralState::connected;
    pendingConnect_.cancel();
    state_ = BlePeripheralState::disconnected;
    discovered_.reset();
    // Subscriptions do not outlive the link; a central has to call setNotifyValue() again after
    // reconnecting.
    for (auto& s : gatt_)
        for (auto& c : s.characteristics)
            c.handle->setNotifying(false);
    if (wasConnected)
        resumeAdvertising();
    if (wasConnected && connectionHandler_)
        connectionHandler_(false);
}

// Ends the link, or the pending attempt, for all owners. They get a disconnect without an error,
// which tells it apart from the one dropLink() sends.
void SimulatedPeripheral::cancelConnection(const std::shared_ptr<SimulatedBleCentral>& central)
{
    (void)central;
    if (state_ == BlePeripheralState::disconnected)
        return;
    becomeDisconnected();
    const auto owners = liveOwners();
    owners_.clear();
    std::shared_ptr<BlePeripheral> handle = shared_from_this();
    for (const auto& c : owners)
        c->postToDelegate(
            [handle](BleCentral& cc, BleCentralDelegate& d) { d.centralDidDisconnect(cc, handle, std::nullopt); });
}

void SimulatedPeripheral::dropLink()
{
    if (state_ != BlePeripheralState::connected)
        return;
    becomeDisconnected();
    const auto owners = liveOwners();
    owners_.clear();
    std::shared_ptr<BlePeripheral> handle = shared_from_this();
    const BleError error {QStringLiteral("The connection has timed out unexpectedly.")};
    for (const auto& c : owners)
        c->postToDelegate(
            [handle, error](BleCentral& cc, BleCentralDelegate& d) { d.centralDidDisconnect(cc, handle, error); });
}

// Sends the centrals no disconnect callback, as the world needs when the adapter leaves poweredOn;
// the connection handler still hears of a lost link.
void SimulatedPeripheral::resetLink()
{
    becomeDisconnected();
    owners_.clear();
}

// --- GATT, device side ---

void SimulatedPeripheral::addService(BleUuid service)
{
    GattService s;
    s.uuid = service;
    // weak_from_this() yields a usable pointer only once a shared_ptr owns the peripheral, so
    // services cannot be added from the constructor.
    s.handle = std::make_shared<BleService>(service, weak_from_this());
    gatt_.push_back(std::move(s));
}

void SimulatedPeripheral::removeService(BleUuid service)
{
    // Removes every service with this UUID. Characteristic handles a central still holds then
    // match no entry, so reads and writes on them are ignored.
    std::erase_if(gatt_, [&](const GattService& s) { return s.uuid == service; });
}

void SimulatedPeripheral::addCharacteristic(BleUuid service, BleUuid characteristic)
{
    for (auto& s : gatt_) {
        // Only the first service with the UUID gets the characteristic; if there is none, the call
        // has no effect.
        if (s.uuid != service)
            continue;
        GattCharacteristic c;
        c.uuid = characteristic;
        c.handle = std::make_shared<BleCharacteristic>(characteristic, s.handle);
        s.characteristics.push_back(std::move(c));
        return;
    }
}

// Matches the handle's identity, not its UUID, so characteristics with equal UUIDs in different
// services stay distinct. The pointer leads into gatt_ and must not be kept once services or
// characteristics are added or removed.
SimulatedPeripheral::GattCharacteristic* SimulatedPeripheral::findCharacteristic(
    const std::shared_ptr<BleCharacteristic>& handle)
{
    for (auto& s : gatt_)
        for (auto& c : s.characteristics)
            if (c.handle == handle)
                return &c;
    return nullptr;
}

SimulatedPeripheral::GattCharacteristic* SimulatedPeripheral::findCharacteristic(BleUuid uuid)
{
    for (auto& s : gatt_)
        for (auto& c : s.characteristics)
            if (c.uuid == uuid)
                return &c;
    return nullptr;
}

void SimulatedPeripheral::setWriteHandler(BleUuid characteristic, WriteHandler handler)
{
    // The characteristic has to be added first; an unknown UUID is ignored without notice.
    if (auto* c = findCharacteristic(characteristic))
        c->writeHandler = std::move(handler);
}

void SimulatedPeripheral::setReadValue(BleUuid characteristic, std::optional<QByteArray> value)
{
    if (auto* c = findCharacteristic(characteristic))
        c->readValue = std::move(value);
}

bool SimulatedPeripheral::isNotifying(BleUuid characteristic) const
{
    for (const auto& s : gatt_)
        for (const auto& c : s.characteristics)
            if (c.uuid == characteristic)
                return c.handle->isNotifying();
    return false;
}

void SimulatedPeripheral::notify(BleUuid characteristic, const QByteArray& value)
{
    auto* c = findCharacteristic(characteristic);
    if (!c || state_ != BlePeripheralState::connected || !c->handle->isNotifying())
        return;
    // The shared handle is captured rather than c, which a change to the table could leave
    // dangling before the call runs.
    auto handle = c->handle;
    postToDelegate([handle, value](const std::shared_ptr<SimulatedPeripheral>& self) {
        if (self->state_ != BlePeripheralState::connected)
            return;
        handle->setValue(value);
        if (auto d = self->delegate())
            d->peripheralDidUpdateValue(self, handle, std::nullopt);
    });
}

// --- GATT, central side ---

void SimulatedPeripheral::discoverServices(const std::optional<std::vector<BleUuid>>& serviceUUIDs)
{
    if (state_ != BlePeripheralState::connected)
        return;
    postToDelegate([serviceUUIDs](const std::shared_ptr<SimulatedPeripheral>& self) {
        if (self->state_ != BlePeripheralState::connected)
            return;
        // A configured error is reported instead of a list and leaves discovered_ as it was.
        if (self->serviceDiscoveryError_) {
            if (auto d = self->delegate())
                d->peripheralDidDiscoverServices(self, self->serviceDiscoveryError_);
            return;
        }
        std::vector<std::shared_ptr<BleService>> list;
        for (const auto& s : self->gatt_)
            if (wanted(serviceUUIDs, s.uuid))
                list.push_back(s.handle);
        self->discovered_ = std::move(list);
        if (auto d = self->delegate())
            d->peripheralDidDiscoverServices(self, std::nullopt);
    });
}

void SimulatedPeripheral::discoverCharacteristics(
    const std::optional<std::vector<BleUuid>>& characteristicUUIDs, const std::shared_ptr<BleService>& service)
{
    if (state_ != BlePeripheralState::connected || !service)
        return;
    postToDelegate([characteristicUUIDs, service](const std::shared_ptr<SimulatedPeripheral>& self) {
        if (self->state_ != BlePeripheralState::connected)
            return;
        for (const auto& s : self->gatt_) {
            // A service no longer in the table keeps its old characteristics, and the delegate is
            // still called.
            if (s.handle != service)
                continue;
            std::vector<std::shared_ptr<BleCharacteristic>> list;
            for (const auto& c : s.characteristics)
                if (wanted(characteristicUUIDs, c.uuid))
                    list.push_back(c.handle);
            service->setCharacteristics(std::move(list));
        }
        if (auto d = self->delegate())
            d->peripheralDidDiscoverCharacteristics(self, service, std::nullopt);
    });
}

void SimulatedPeripheral::discoverDescriptors(const std::shared_ptr<BleCharacteristic>& characteristic)
{
    if (state_ != BlePeripheralState::connected)
        return;
    postToDelegate([characteristic](const std::shared_ptr<SimulatedPeripheral>& self) {
        if (auto d = self->delegate())
            d->peripheralDidDiscoverDescriptors(self, characteristic, std::nullopt);
    });
}

void SimulatedPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<BleCharacteristic>& characteristic)
{
    if (state_ != BlePeripheralState::connected || !findCharacteristic(characteristic))
        return;
    // Takes effect at once, before the delegate hears of it, so notify() already works in the same
    // turn.
    characteristic->setNotifying(enabled);
    postToDelegate([characteristic](const std::shared_ptr<SimulatedPeripheral>& self) {
        if (auto d = self->delegate())
            d->peripheralDidUpdateNotificationState(self, characteristic, std::nullopt);
    });
}

void SimulatedPeripheral::readValue(const std::shared_ptr<BleCharacteristic>& characteristic)
{
    auto* c = findCharacteristic(characteristic);
    if (state_ != BlePeripheralState::connected || !c)
        return;
    // The value is fixed at the time of the request; a later setReadValue() does not alter an
    // answer already queued.
    const auto value = c->readValue;
    postToDelegate([characteristic, value](const std::shared_ptr<SimulatedPeripheral>& self) {
        if (self->state_ != BlePeripheralState::connected)
            return;
        characteristic->setValue(value);
        if (auto d = self->delegate())
            d->peripheralDidUpdateValue(self, characteristic, std::nullopt);
    });
}

void SimulatedPeripheral::writeValue(
    const QByteArray& data, const std::shared_ptr<BleCharacteristic>& characteristic, BleWriteType type)
{
    auto* c = findCharacteristic(characteristic);
    if (state_ != BlePeripheralState::connected || !c)
        return;
    // Only writes with response can fail this way. A failed write is neither logged in writes_ nor
    // passed to the write handler.
    if (type == BleWriteType::withResponse && writeFailure_) {
        if (auto error = writeFailure_(data)) {
            postToDelegate([characteristic, error = *error](const std::shared_ptr<SimulatedPeripheral>& self) {
                if (self->state_ != BlePeripheralState::connected)
                    return;
                if (auto d = self->delegate())
                    d->peripheralDidWriteValue(self, characteristic, error);
            });
            return;
        }
    }
    // The log reaches twice kKeptWrites before it is cut: if the limit were 100, the 200th write
    // would leave the latest 100.
    writes_.push_back(data);
    // Trimmed in steps: a dongle written to for days keeps its memory flat.
    if (writes_.size() >= 2 * kKeptWrites)
        writes_.erase(writes_.begin(), writes_.end() - static_cast<std::ptrdiff_t>(kKeptWrites));
    postToDelegate([characteristic, data, type](const std::shared_ptr<SimulatedPeripheral>& self) {
        if (self->state_ != BlePeripheralState::connected)
            return;
        // The response comes before the handler runs, so a notification sent by the handler is
        // queued only after it.
        if (type == BleWriteType::withResponse) {
            if (auto d = self->delegate())
                d->peripheralDidWriteValue(self, characteristic, std::nullopt);
        }
        // Looked up again because the table may have changed since the write was queued, or during
        // the delegate call just made.
        if (auto* gc = self->findCharacteristic(characteristic); gc && gc->writeHandler) {
            auto handler = gc->writeHandler; // the handler may replace itself
            handler(data);
        }
    });
}

void SimulatedPeripheral::readRSSI()
{
    if (state_ != BlePeripheralState::connected)
        return;
    postToDelegate([](const std::shared_ptr<SimulatedPeripheral>& self) {
        // The RSSI is read when the answer runs, unlike the value in readValue(), which is
        // captured at the request.
        if (auto d = self->delegate())
            d->peripheralDidReadRSSI(self, self->rssi_, std::nullopt);
    });
}

} // namespace voltaro
