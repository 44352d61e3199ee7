#pragma once

#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <map>
#include <memory>

namespace voltaro {

class SimulatedBleWorld;
class SimulatedDfuDongle;
class SimulatedPeripheral;

// Several dongles in radio range, each at its own signal strength, as a crowded desk or office
// shows them to the computer: at most one of them powers the simulated computer, others power a
// laptop of their own or nothing, and any of them can misbehave the way a dongle in the field does.
// Every command a dongle receives is recorded.
class SimulatedDongleField {
public:
    explicit SimulatedDongleField(SimulatedBleWorld& world);
    ~SimulatedDongleField();
    SimulatedDongleField(const SimulatedDongleField&) = delete;
    SimulatedDongleField& operator=(const SimulatedDongleField&) = delete;

    // Puts a dongle on the air, heard at `rssi` dBm.
    SimulatedDongle& add(const QUuid& id, int rssi, SimulatedDongle::Config config = {});
    // A computer behind the dongle: it is powered through that dongle's output from now on. Null
    // for an identifier that was not added (so are the lookups below; the setters ignore it).
    SimulatedHost* attachHost(const QUuid& id, SimulatedHost::Config config = {});

    // The dongle advertises but never answers a connection request: the request stays pending
    // until the central gives up on it (or until this is switched off again).
    void setUnreachable(const QUuid& id, bool unreachable);
    // The dongle takes its link but answers no command (the commands still act).
    void setSilent(const QUuid& id, bool silent);
    // The dongle lets go of its link right after it received `command` (such as "AT+PIO20"), the
    // next `times` times it receives it.
    void dropLinkAfter(const QUuid& id, const QString& command, int times = 1);

    SimulatedDongle* dongle(const QUuid& id);
    // What is on the air for the dongle now: its application, its update mode, or none while it
    // restarts.
    std::shared_ptr<SimulatedPeripheral> peripheral(const QUuid& id);
    // The dongle's update mode: every dongle takes a new image over the air.
    SimulatedDfuDongle* firmwareUpdates(const QUuid& id);
    SimulatedHost* host(const QUuid& id);
    // The commands the dongle received, oldest first (a PIN shows as "AT+PINC****"); with a
    // history limit, at least the most recent `limit` of them.
    QStringList commands(const QUuid& id) const;
    // How many commands the dongle received in all.
    std::int64_t commandCount(const QUuid& id) const;
    // 0 keeps every command (the default); a run of days keeps the most recent only.
    void setCommandHistoryLimit(qsizetype limit) { commandHistoryLimit_ = limit; }

private:
    struct Entry;
    Entry* find(const QUuid& id) const;

    SimulatedBleWorld& world_;
    std::map<QUuid, std::unique_ptr<Entry>> entries_;
    qsizetype commandHistoryLimit_ = 0;
};

} // namespace voltaro
