#pragma once

#include "automation/automation_orchestration.h"
#include "automation/voltaro_mcp_bridge.h"
#include "ble/ble_manager.h"
#include "common/settings_store.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/idle_scheduler.h"
#include "platform/runtime/clock.h"
#include "sim/simulated_dongle_field.h"
#include "support/app_world.h"

#include <QRegularExpression>
#include <QStringList>
#include <memory>

namespace voltaro::test {

// A scheduler whose state a test sets, and which records what automation did to it.
class ScriptedScheduler : public IdleScheduler {
public:
    bool active = false;
    bool pending = false;
    bool stoppedForcefully = false;
    int baseLevel = 0;
    int topupLevel = 0;
    std::optional<double> nextScheduleIn; // seconds from now
    int checks = 0;

    bool schedulerActive() const override { return active; }
    bool schedulerPending() const override { return pending; }
    bool schedulerStoppedForcefully() const override { return stoppedForcefully; }
    int schedulerBaseLevel() const override { return baseLevel; }
    int schedulerTopupLevel() const override { return topupLevel; }
    std::optional<Date> findNextSchedule(bool, double, bool) const override
    {
        if (!nextScheduleIn)
            return std::nullopt;
        return Clock::now().addingTimeInterval(*nextScheduleIn);
    }
    void checkScheduler(bool) override { ++checks; }
    void setSchedulerActive(bool value) override { active = value; }
    void setSchedulerPending(bool value) override { pending = value; }
    void setSchedulerStoppedForcefully(bool value) override { stoppedForcefully = value; }
};

// An orchestration whose answers a test sets (the application's MainEngineAutomationOrchestration otherwise).
class ScriptedOrchestration : public AutomationOrchestration {
public:
    std::shared_ptr<ControlEngine> engine;
    bool checkerRunning = false;
    bool scannerRunning = false;
    int connectionRequests = 0;

    std::shared_ptr<ControlEngine> controlEngine() const override { return engine; }
    bool deviceCheckerRunning() const override { return checkerRunning; }
    bool scannerSessionRunning() const override { return scannerRunning; }
    void startConnectionFlow(const QString&, bool) override { ++connectionRequests; }
};

// The application's graph on the simulated dongle and laptop, in virtual time; the demo's rig
// connects the dongle and runs the engine. Console lines are captured.
class AutomationTest : public AppWorldTest {
protected:
    void buildGraph() { graph(); }

    // Starts the demo and waits until its engine runs on a connected link.
    void startRig(SimulationRig::Options options = {})
    {
        startApplication(options);
        ASSERT_TRUE(advanceUntil(120, [&] { return engineRunning(); })) << "the engine never started";
        advance(5); // the connection-time queries are answered
        console.clear();
    }

    bool engineRunning() const
    {
        return rig && rig->engine() && rig->engine()->controlEngineRunning.get()
            && BLEManager::shared().isPeripheralConnected();
    }

    const SettingsStruct& record() const { return SettingsStore::shared().settings().at(0); }
    // The record as it was last saved, read back from the store.
    SettingsStruct savedRecord() { return SettingsStore::shared().readSettings().at(0); }

    std::shared_ptr<ScriptedScheduler> linkScheduler()
    {
        auto scheduler = std::make_shared<ScriptedScheduler>();
        EngineProcessState::shared().activeChargingScheduler = scheduler;
        return scheduler;
    }

    // Runs a task to its end in virtual time (at most `limit` seconds).
    template <class T> std::optional<Result<T>> finish(Task<T> task, double limit = 60)
    {
        std::optional<Result<T>> outcome;
        task.start([&](Result<T> result) { outcome.emplace(std::move(result)); });
        advanceUntil(
            limit, [&] { return outcome.has_value(); }, 0.1);
        return outcome;
    }

    // The bridge's own console lines.
    QStringList bridgeLines() const { return console.lines().filter(QRegularExpression(QStringLiteral("^MCPBridge"))); }

    // Drops the link through the bridge; nothing brings it back unless a test wires a connector.
    // Drops the link and keeps the dongle out of reach, so the connection service cannot bring it
    // back on its own.
    void disconnect()
    {
        rig->field().setUnreachable(rig->dongleIdentifier(), true);
        std::optional<Result<void>> outcome;
        auto task = bridge.disconnectFromDevice();
        task.start([&](Result<void> result) { outcome.emplace(std::move(result)); });
        ASSERT_TRUE(advanceUntil(
            15, [&] { return outcome.has_value(); }, 0.1));
        ASSERT_TRUE(outcome->ok());
        ASSERT_FALSE(BLEManager::shared().isPeripheralConnected());
        console.clear();
    }

    // An operation's outcome without its value.
    template <class T> static Result<void> done(const Result<T>& result)
    {
        return result.ok() ? Result<void>() : Result<void>(result.error());
    }

    template <class T> static std::optional<MCPError::Case> mcpCase(const Result<T>& result)
    {
        if (result.ok())
            return std::nullopt;
        const auto error = MCPError::from(result.error());
        return error ? std::optional(error->kind) : std::nullopt;
    }

    ConsoleCapture console;
    VoltaroMCPBridge& bridge = VoltaroMCPBridge::shared();
};

} // namespace voltaro::test
