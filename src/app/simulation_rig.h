#pragma once

#include "engine/core/control_engine_config.h"
#include "engine/core/control_engine_delegate.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "platform/runtime/timer.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>

namespace voltaro {

class CompositionRoot;
class ControlEngine;
class SimulatedDongle;
class SimulatedDfuDongle;
class SimulatedDonglePeripheral;
class SimulatedHost;

// The demo world: a simulated dongle on the air of the simulated Bluetooth backend and a simulated
// laptop that feeds the simulated power backend, both taken from a composition root built with
// simulated backends. It runs on the current runtime and AppContext, so tests drive it in virtual
// time and `voltaro --simulate` in (scaled) real time.
//
// Until the connection orchestration is part of the application, the rig connects to the dongle
// itself and has the root create the engine (standard configuration) once the link is up, and
// again after the engine stopped and the dongle is back.
class SimulationRig : public ControlEngineDelegate, public std::enable_shared_from_this<SimulationRig> {
public:
    struct Options {
        double startLevel = 50; // percent
        int chargeLimit = 80; // stored on first use only
        int allowedChargeDrop = 3; // stored on first use only
        QString model = QStringLiteral("ffd6");
        double loadWatts = 8;
        double capacityWh = 70;
    };

    // `root` is built with simulated backends and outlives the rig.
    static std::shared_ptr<SimulationRig> create(const Options& options, CompositionRoot& root);
    ~SimulationRig() override;

    // Puts the dongle on the air, starts the host and connects.
    void start();
    void stop();

    // The standard tunables of the control engine.
    static ControlEngineConfig standardConfig();

    SimulatedDongle& dongle() { return *dongle_; }
    SimulatedHost& host() { return *host_; }
    // The dongle's application on the air (it restarts into update mode for a firmware update).
    SimulatedDonglePeripheral& peripheral();
    SimulatedDfuDongle& firmwareUpdates() { return *peripheral_; }
    std::shared_ptr<ControlEngine> engine() const { return engine_; }
    QUuid dongleIdentifier() const { return identifier_; }
    int chargeLimit() const;
    int enginesStarted() const { return enginesStarted_; }
    // Every command the dongle received, in order (queries included).
    const QStringList& commandsReceived() const { return commands_; }

    // One line of the headless status: time, battery, dongle output and power level, limit, last
    // command sent.
    QString statusLine() const;

    void controlEngineDidStop(ControlEngine& engine) override;

private:
    SimulationRig(const Options& options, CompositionRoot& root);
    void seedSettings();
    void connect();
    void onPeripheralConnected();
    void startEngine();
    void scheduleReconnect();
    void letGoForFirmwareUpdate();

    Options options_;
    CompositionRoot& root_;
    QUuid identifier_;
    std::shared_ptr<SimulatedDongle> dongle_;
    std::unique_ptr<SimulatedDfuDongle> peripheral_;
    std::unique_ptr<SimulatedHost> host_;
    std::shared_ptr<ControlEngine> engine_;
    ObserverToken connectedObserver_;
    Subscription firmwareUpdate_;
    WorkItem reconnect_;
    Date startedAt_;
    QStringList commands_;
    QString lastPowerCommand_;
    int enginesStarted_ = 0;
    bool running_ = false;
};

} // namespace voltaro
