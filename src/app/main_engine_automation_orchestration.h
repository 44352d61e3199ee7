/*
 * Answers automation's questions and connection requests by locking a weak reference to the
 * connection service on each call, so it does not keep the service alive. Once the service is
 * gone, the engine is null, both running checks are false and a connection request does nothing.
 */
#pragma once

#include "automation/automation_orchestration.h"
#include "connection/main_engine_service.h"

#include <memory>

namespace voltaro {

// Automation's view of the connection service: its engine, whether a verification or a scan runs,
// and its connection flow.
class MainEngineAutomationOrchestration : public AutomationOrchestration {
public:
    explicit MainEngineAutomationOrchestration(std::weak_ptr<MainEngineService> service)
        : service_(std::move(service))
    {
    }

    std::shared_ptr<ControlEngine> controlEngine() const override
    {
        const auto service = service_.lock();
        return service ? service->engine : nullptr;
    }
    bool deviceCheckerRunning() const override
    {
        const auto service = service_.lock();
        return service && service->deviceChecker != nullptr;
    }
    bool scannerSessionRunning() const override
    {
        const auto service = service_.lock();
        return service && service->scannerSession != nullptr;
    }
    void startConnectionFlow(const QString& reason, bool manual) override
    {
        if (const auto service = service_.lock()) {
            // Comes before the flow starts, and for automatic requests too: `manual` reaches only
            // the second call.
            service->userTakesTheDongleBack(reason);
            service->startConnectionFlow(reason, manual);
        }
    }

private:
    std::weak_ptr<MainEngineService> service_;
};

} // namespace voltaro
