#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace voltaro {

class CompositionRoot;
class ControlEngine;
class SimulatedDfuDongle;
class SimulatedDongle;
class SimulatedDongleField;
class SimulatedHost;
class SimulatedPeripheral;
class Timer;

// The demo world: simulated dongles on the air of the simulated Bluetooth backend, the first of
// which powers a simulated laptop that feeds the simulated power backend, all taken from a
// composition root built with simulated backends. The application finds, verifies and controls the
// dongle through its connection service, as it would on real hardware; the rig only keeps the
// world turning. It runs on the current runtime and AppContext, so tests drive it in virtual time
// and `voltaro --simulate` in (scaled) real time.
class SimulationRig : public std::enable_shared_from_this<SimulationRig> {
public:
    struct Options {
        double startLevel = 50; // percent
        int chargeLimit = 80; // stored on first use only
        int allowedChargeDrop = 3; // stored on first use only
        QString model = QStringLiteral("ffd6");
        double loadWatts = 8;
        double capacityWh = 70;
        double chargingReportLagSeconds = 0; // the laptop's charging flag trails its battery
        int dongles = 1; // in range; only the first powers the laptop
        bool outputCommandEndsTimer = false; // the dongles stop a running timer on "AT+PIO2x"
        // Commands kept per dongle: 0 keeps them all (tests read them); a run of days keeps the
        // most recent only.
        qsizetype keptCommands = 0;
    };

    // `root` is built with simulated backends and outlives the rig.
    static std::shared_ptr<SimulationRig> create(const Options& options, CompositionRoot& root);
    ~SimulationRig();

    // Before start(): the powering dongle asks for `pin`, which is stored for it on first use as the
    // user's would be.
    void protectWithPin(const QString& pin) { pin_ = pin; }

    // Puts the dongles on the air and starts the laptop.
    void start();
    void stop();

    // The dongle that powers the laptop.
    SimulatedDongle& dongle();
    SimulatedHost& host();
    std::shared_ptr<SimulatedPeripheral> peripheral();
    // The powering dongle's update mode (it restarts into it for a firmware update).
    SimulatedDfuDongle& firmwareUpdates();
    QUuid dongleIdentifier() const { return identifier_; }
    // The identifiers of every dongle in range, the powering one first.
    const std::vector<QUuid>& dongleIdentifiers() const { return identifiers_; }
    SimulatedDongleField& field() { return *field_; }
    // The control engine the application runs, if any.
    std::shared_ptr<ControlEngine> engine() const;
    int chargeLimit() const;
    // The level being held: the stored limit, or a schedule's base or top-up level while it runs.
    int limitInForce() const;
    // What the powering dongle holds: its output and its own timer.
    QString dongleLine() const;
    // Every command the powering dongle received, in order (queries included).
    QStringList commandsReceived() const;

    // One line of the headless status: time since start() ("[01:23:00]"), battery, dongle output and
    // power level, limit, last command sent.
    QString statusLine() const;
    Date startedAt() const { return startedAt_; }

private:
    SimulationRig(const Options& options, CompositionRoot& root);
    void seedSettings();

    Options options_;
    QString pin_;
    CompositionRoot& root_;
    QUuid identifier_;
    std::vector<QUuid> identifiers_;
    std::unique_ptr<SimulatedDongleField> field_;
    SimulatedHost* host_ = nullptr;
    Date startedAt_;
    double linkDownSince_ = -1; // uptime since the powering dongle has had no link
    // The status line's last switching command, and how many commands it has looked at.
    mutable QString lastSwitch_;
    mutable std::int64_t commandsSeen_ = 0;
    std::shared_ptr<Timer> linkWatch_;
    bool running_ = false;
};

} // namespace voltaro
