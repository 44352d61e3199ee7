#pragma once

#include "automation/automation_orchestration.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"

#include <functional>

namespace voltaro {

// Interim, until the connection orchestration is built: automations reach the most recently
// created engine (the demo's rig builds its own), no verification or scan ever runs, and a
// connection request goes to whoever set `connector` (the demo), else nowhere, so that the
// request then simply times out.
class LatestEngineAutomationOrchestration : public AutomationOrchestration {
public:
    std::shared_ptr<ControlEngine> controlEngine() const override
    {
        return EngineProcessState::shared().currentControlEngine.lock();
    }
    bool deviceCheckerRunning() const override { return false; }
    bool scannerSessionRunning() const override { return false; }
    void startConnectionFlow(const QString&, bool) override
    {
        if (connector)
            connector();
    }

    std::function<void()> connector;
};

} // namespace voltaro
