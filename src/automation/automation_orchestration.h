#pragma once

#include <QString>
#include <memory>

namespace voltaro {

class ControlEngine;

// What the automation bridge and the widget record need of the connection orchestration (the
// service that scans, verifies and builds the control engine). Registered in the AppContext by the
// composition root.
class AutomationOrchestration {
public:
    virtual ~AutomationOrchestration() = default;

    // The registered orchestration.
    static AutomationOrchestration& shared();

    // The orchestration's current control engine (running or not); none when none is built.
    virtual std::shared_ptr<ControlEngine> controlEngine() const = 0;
    // A dongle verification is running.
    virtual bool deviceCheckerRunning() const = 0;
    // A discovery scan is running.
    virtual bool scannerSessionRunning() const = 0;
    // Starts the scan, verify and control road; returns at once. The road ends, sooner or later,
    // in a peripheralConnected or a connection-failed notification, or in nothing at all when the
    // orchestration drops or defers the request by its own rules. It is the user's own connect: it
    // ends the user's Disconnect.
    virtual void startConnectionFlow(const QString& reason, bool manual) = 0;
};

} // namespace voltaro
