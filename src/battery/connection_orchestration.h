#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// What the battery side needs of the connection orchestration, the service that scans, verifies
// and builds the control engine. Registered in the AppContext by the composition root.
class ConnectionOrchestration {
public:
    struct ControlEngineState {
        bool running = false; // the engine's controlEngineRunning
        int currentSelectedDevice = 0; // the engine's index into the settings array
    };

    virtual ~ConnectionOrchestration() = default;

    // The registered orchestration.
    static ConnectionOrchestration& current();

    // The current control engine, or none while no dongle is under control.
    virtual std::optional<ControlEngineState> controlEngine() const = 0;
    virtual void start() = 0;
    virtual void startConnectionFlowIfIdle(const QString& reason, bool manual, std::optional<double> minInterval) = 0;
};

} // namespace voltaro
