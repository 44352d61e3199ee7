/*
 * Keeps one entry per identifier, holding a simulated dongle, the radio that puts it on the air
 * and, once attached, a host fed by it. The lookups and setters go through the same map search,
 * and an unknown identifier gives a null, an empty result or a call without effect. Commands reach
 * the entry through the dongle's onCommand callback, which records them and, where a drop is armed
 * for that command, posts the drop to the main queue.
 */
#include "sim/simulated_dongle_field.h"

#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "platform/runtime/main_queue.h"
#include "sim/simulated_dongle_dfu.h"

#include <limits>

namespace voltaro {

struct SimulatedDongleField::Entry {
    std::shared_ptr<SimulatedDongle> dongle;
    std::unique_ptr<SimulatedDfuDongle> radio;
    std::unique_ptr<SimulatedHost> host;
    QStringList commands;
    std::int64_t commandCount = 0;
    QString dropAfterCommand;
    int dropsLeft = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

SimulatedDongleField::SimulatedDongleField(SimulatedBleWorld& world)
    : world_(world)
{
}

SimulatedDongleField::~SimulatedDongleField()
{
    // The dongles are shared and can outlive the field, so the callback, which captures the field
    // and the entry, is cleared first.
    for (auto& [id, e] : entries_) {
        e->dongle->onCommand = nullptr;
        e->host.reset(); // before the radio: the host lets go of its dongle
        e->radio.reset();
    }
}

SimulatedDongleField::Entry* SimulatedDongleField::find(const QUuid& id) const
{
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.get();
}

SimulatedDongle& SimulatedDongleField::add(const QUuid& id, int rssi, SimulatedDongle::Config config)
{
    auto e = std::make_unique<Entry>();
    e->dongle = std::make_shared<SimulatedDongle>(std::move(config));
    e->radio = std::make_unique<SimulatedDfuDongle>(e->dongle, world_, id);
    e->radio->setRssi(rssi);
    // The raw pointer stays valid after the entry moves into the map, because the map stores the
    // unique_ptr and not the entry itself.
    Entry* raw = e.get();
    std::weak_ptr<bool> alive = e->alive;
    e->dongle->onCommand = [this, raw, alive](const QString& command) {
        raw->commands.append(command);
        // This total is unaffected by trimming: with a limit of 100, the 200th stored command cuts
        // the list back to the newest 100, while the count stays at its value.
        ++raw->commandCount;
        // Trimmed in steps, so that a long run keeps its most recent commands at a constant cost.
        if (commandHistoryLimit_ > 0 && raw->commands.size() >= 2 * commandHistoryLimit_)
            raw->commands.remove(0, raw->commands.size() - commandHistoryLimit_);
        if (raw->dropsLeft <= 0 || command != raw->dropAfterCommand)
            return;
        --raw->dropsLeft;
        // After the command has acted, as a dongle that browns out on switching would.
        MainQueue::post([raw, alive]() {
            // The entry can be gone by the time the queue runs this, so the raw pointer is used
            // only if the flag still exists.
            if (alive.lock())
                raw->dongle->dropLink();
        });
    };
    SimulatedDongle& dongle = *e->dongle;
    entries_[id] = std::move(e);
    return dongle;
}

SimulatedHost* SimulatedDongleField::attachHost(const QUuid& id, SimulatedHost::Config config)
{
    Entry* e = find(id);
    if (!e)
        return nullptr;
    e->host = std::make_unique<SimulatedHost>(e->dongle, config);
    return e->host.get();
}

void SimulatedDongleField::setUnreachable(const QUuid& id, bool unreachable)
{
    Entry* e = find(id);
    if (auto peripheral = e ? e->radio->peripheral() : nullptr)
        peripheral->setConnectionBehaviour(unreachable ? SimulatedPeripheral::ConnectionBehaviour::ignore
                                                       : SimulatedPeripheral::ConnectionBehaviour::accept);
}

void SimulatedDongleField::setSilent(const QUuid& id, bool silent)
{
    if (Entry* e = find(id))
        e->dongle->faults().loseReplies = silent ? std::numeric_limits<int>::max() : 0;
}

void SimulatedDongleField::dropLinkAfter(const QUuid& id, const QString& command, int times)
{
    if (Entry* e = find(id)) {
        // A later call replaces both the command and the remaining number, so one command at a
        // time is armed for each dongle.
        e->dropAfterCommand = command;
        e->dropsLeft = times;
    }
}

SimulatedDongle* SimulatedDongleField::dongle(const QUuid& id)
{
    Entry* e = find(id);
    return e ? e->dongle.get() : nullptr;
}

std::shared_ptr<SimulatedPeripheral> SimulatedDongleField::peripheral(const QUuid& id)
{
    Entry* e = find(id);
    return e ? e->radio->peripheral() : nullptr;
}

SimulatedDfuDongle* SimulatedDongleField::firmwareUpdates(const QUuid& id)
{
    Entry* e = find(id);
    return e ? e->radio.get() : nullptr;
}

SimulatedHost* SimulatedDongleField::host(const QUuid& id)
{
    Entry* e = find(id);
    return e ? e->host.get() : nullptr;
}

QStringList SimulatedDongleField::commands(const QUuid& id) const
{
    Entry* e = find(id);
    return e ? e->commands : QStringList {};
}

std::int64_t SimulatedDongleField::commandCount(const QUuid& id) const
{
    Entry* e = find(id);
    return e ? e->commandCount : 0;
}

} // namespace voltaro
