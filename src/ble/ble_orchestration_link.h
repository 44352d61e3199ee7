#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// What the Bluetooth link needs of the connection orchestration and the control engine it holds.
// Registered in the AppContext by the composition root.
class BleOrchestrationLink {
public:
    virtual ~BleOrchestrationLink() = default;
    // currentSelectedDevice of the control engine the orchestration holds; nothing without an engine.
    virtual std::optional<int> controlEngineSelectedDevice() const = 0;
    // controlEngineRunning of that engine; false without an engine.
    virtual bool controlEngineRunning() const = 0;
    // Candidates are being tested: a dongle that connects now is not bound to a settings record, for
    // a candidate is not this computer's dongle until it is confirmed.
    virtual bool verifyingCandidates() const = 0;
    // The orchestration's handleBluetoothPoweredOn(triggerReason:).
    virtual void handleBluetoothPoweredOn(const QString& triggerReason) = 0;
};

// The process-wide "app just launched" flag: true at start and set again by the application shell
// near the end of its launch; the first Bluetooth power-on of a run reads and clears it.
struct AppLaunchState {
    bool appJustLaunched = true;
    static AppLaunchState& shared();
};

} // namespace voltaro
