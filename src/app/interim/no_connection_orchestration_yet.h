#pragma once

#include "battery/connection_orchestration.h"
#include "ble/ble_orchestration_link.h"

namespace voltaro {

// Interim, until the connection orchestration is built: no engine is held, so the Bluetooth link
// works with settings record 0 and no running engine, a Bluetooth power-on goes nowhere, and the
// battery side has nothing to start. (The simulated demo connects and runs its engine itself.)
class NoConnectionOrchestrationYet : public ConnectionOrchestration, public BleOrchestrationLink {
public:
    std::optional<ControlEngineState> controlEngine() const override { return std::nullopt; }
    void start() override { }
    void startConnectionFlowIfIdle(const QString&, bool, std::optional<double>) override { }

    std::optional<int> controlEngineSelectedDevice() const override { return std::nullopt; }
    bool controlEngineRunning() const override { return false; }
    void handleBluetoothPoweredOn(const QString&) override { }
};

} // namespace voltaro
