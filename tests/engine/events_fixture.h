#pragma once

#include "engine/events/engine_event_handlers.h"
#include "engine/events/manual_switch_engine.h"
#include "engine/power_delivery/voltage_recovery.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/passthrough_source.h"
#include "engine_core_fixture.h"
#include "support/neutral_services.h"

namespace voltaro::test::core {

// The command layer as the event handling meets it: output reports reach the manual switch, the
// rest stays neutral. Records the stored power mode being re-applied.
class EventsCommandLayer : public NeutralCommandLayerServices {
public:
    void noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn) override
    {
        noteManualSwitchOutputReport(engine, outputOn);
    }
    bool isFleetStopActive(ControlEngine&) override { return fleetStop; }
    void applyStoredPowerMode(ControlEngine&, bool force) override { powerModeApplied.push_back(force); }
    void cancelPostPauseVoltageCheck(ControlEngine& engine) override
    {
        VoltageRecovery::cancelPostPauseVoltageCheck(engine);
    }
    bool fleetStop = false;
    std::vector<bool> powerModeApplied;
};

class SettablePassthrough : public NeutralPassthroughSource {
public:
    DataPassthroughMode mode() override { return current; }
    void setMode(DataPassthroughMode m) override { current = m; }
    bool isCarHostConnected() override { return carHost; }
    DataPassthroughMode current = DataPassthroughMode::off;
    bool carHost = false;
};

// A started engine on the real event handlers, past its hand-off grace and the decision's debounce,
// with the battery timer stopped so that only the events under test decide.
class EventsTest : public EngineCoreTest {
public:
    EventsTest()
    {
        auto& context = AppContext::current();
        context.set<SystemEventHandlers>(handlers);
        context.set<CommandLayerServices>(commands);
        context.set<PassthroughSource>(passthrough);
        battery->externalPower = false;
        startEngine();
        runPending();
        quiet();
        advance(3);
        logLines.clear();
        console.clear();
        ble->sent.clear();
        ble->origins.clear();
    }

    // Stops the engine's own periodic decisions.
    void quiet()
    {
        engine->stopBatteryCheckTimer();
        if (engine->takeChargeActionTimeout)
            engine->takeChargeActionTimeout->invalidate();
    }
    // A logger line or a console line.
    bool said(const QString& text) const
    {
        if (logged(text))
            return true;
        for (const auto& line : console.lines())
            if (line.contains(text))
                return true;
        return false;
    }
    bool decided(const QString& origin) const { return logged("Taking charge action from origin: " + origin); }
    void post(const QString& name, UserInfo info = {}) { NotificationCenter::shared().post(name, std::move(info)); }

    ConsoleCapture console;
    std::shared_ptr<EngineEventHandlers> handlers = std::make_shared<EngineEventHandlers>();
    std::shared_ptr<EventsCommandLayer> commands = std::make_shared<EventsCommandLayer>();
    std::shared_ptr<SettablePassthrough> passthrough = std::make_shared<SettablePassthrough>();
};

} // namespace voltaro::test::core
