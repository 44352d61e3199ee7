/*
 * Shares a single Qt discovery agent among several scans. start() records the scan in the registry
 * and its callbacks in a map under the same token, then starts the agent if it is idle; stop()
 * undoes both and halts the agent once no scan is left. Device reports pass through dispatch(),
 * which drops repeats within a turn before calling the listeners.
 */
#include "platform/bluetooth/bluez_scan_owner.h"

#include "platform/runtime/main_queue.h"

namespace voltaro {

BluezScanOwner& BluezScanOwner::instance()
{
    static BluezScanOwner* owner = new BluezScanOwner(); // lives as long as the process
    return *owner;
}

BluezScanOwner::BluezScanOwner() = default;

void BluezScanOwner::ensureAgent()
{
    if (agent_)
        return;
    agent_ = std::make_unique<QBluetoothDeviceDiscoveryAgent>();
    agent_->setLowEnergyDiscoveryTimeout(0); // scan until told to stop
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, &context_,
        [this](const QBluetoothDeviceInfo& info) { dispatch(info); });
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::deviceUpdated, &context_,
        [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields fields) {
            if (fields.testFlag(QBluetoothDeviceInfo::Field::RSSI)
                || fields.testFlag(QBluetoothDeviceInfo::Field::ManufacturerData)
                || fields.testFlag(QBluetoothDeviceInfo::Field::ServiceData))
                dispatch(info);
        });
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, &context_,
        [this](QBluetoothDeviceDiscoveryAgent::Error error) {
            // Iterates over a copy because a callback may call stop(), which erases from
            // listeners_.
            const auto copy = listeners_;
            for (const auto& [token, pair] : copy)
                if (pair.second)
                    pair.second(error);
        });
    // BlueZ may end a discovery by itself; keep scanning while someone wants it.
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::finished, &context_, [this]() {
        if (registry_.isActive())
            agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    });
}

BluezScanOwner::Token BluezScanOwner::start(
    std::optional<std::vector<BleUuid>> filter, bool allowDuplicates, Listener listener, ErrorListener onError)
{
    ensureAgent();
    const Token token = registry_.acquire(std::move(filter), allowDuplicates);
    // Stored before the agent starts, so that no early report or error can miss this listener.
    listeners_[token] = {std::move(listener), std::move(onError)};
    if (!agent_->isActive())
        agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    return token;
}

void BluezScanOwner::stop(Token token)
{
    // Released first, so the check below sees only the scans that remain: with two scans, the
    // first stop() leaves the agent running and the second ends it.
    registry_.release(token);
    listeners_.erase(token);
    if (!registry_.isActive() && agent_ && agent_->isActive())
        agent_->stop();
}

void BluezScanOwner::dispatch(const QBluetoothDeviceInfo& info)
{
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
        return;
    // Qt reports one advertisement of a known device as both discovered and updated, in one turn.
    if (heardThisTurn_.contains(info.address().toUInt64()))
        return;
    // Only the first address of a turn posts the clearing; three devices heard together cost one
    // post.
    if (heardThisTurn_.isEmpty())
        MainQueue::post([this]() { heardThisTurn_.clear(); });
    heardThisTurn_.insert(info.address().toUInt64());
    const auto copy = listeners_; // a listener may stop its scan
    // The live map is checked again so that a scan stopped by an earlier listener in this loop is
    // not called.
    for (const auto& [token, pair] : copy)
        if (listeners_.count(token) && pair.first)
            pair.first(info);
}

} // namespace voltaro
