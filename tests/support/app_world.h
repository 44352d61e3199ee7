#pragma once

#include "app/app_delegate.h"
#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "common/global_voltaro_state.h"
#include "common/log_capture.h"
#include "common/notification_names.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "ota/ota_server.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"
#include "sim/simulated_dongle.h"
#include "support/virtual_time.h"

#include <functional>
#include <memory>

namespace voltaro::test {

// The whole application on the demo world (simulated dongles in range, the laptop behind the
// first), in virtual time, put together in the order the simulation runner puts the program
// together: the graph, the world, the application's launch (the connection service), the
// windowless application's background wake-ups. A test says only what differs: the backends (set
// `backends` in its constructor), the world's options, and what it does between the steps.
class AppWorldTest : public VirtualTimeTest {
protected:
    // What becomes of the log for the fixture's whole life: captured in `log`, captured and written
    // to the log files, or neither (a capture makes every detail line, which a long run cannot
    // afford; such a test may keep the lines it wants).
    enum class Logs { captured, capturedAndWritten, uncaptured };

    explicit AppWorldTest(Logs logs = Logs::captured)
        : log(logs == Logs::capturedAndWritten)
    {
        if (logs == Logs::uncaptured)
            VoltaroLogger::resetForTesting(false);
    }
    ~AppWorldTest() override { quit(); }

    // The application's graph, built on first use from `backends` as they are then.
    CompositionRoot& graph()
    {
        if (!graph_) {
            graph_ = std::make_unique<CompositionRoot>(backends);
            graph_->build();
            // The simulated backends answer the update check themselves. Should a test take that
            // stand-in away, the check still stays on this computer, where nothing listens, until
            // the test sets its own server after this.
            AppContext::current().get<OtaServerSettings>().baseUrl = QStringLiteral("https://127.0.0.1:1/");
        }
        return *graph_;
    }

    // The demo world with `options`, running on the graph; `prepare` sees it before it starts.
    SimulationRig& startWorld(
        const SimulationRig::Options& options = {}, const std::function<void(SimulationRig&)>& prepare = {})
    {
        rig = SimulationRig::create(options, graph());
        if (prepare)
            prepare(*rig);
        rig->start();
        return *rig;
    }

    // The application's launch: the connection service finds, verifies and controls the dongle.
    void launch() { MainEngineService::shared().start(); }

    void startApplication(const SimulationRig::Options& options = {})
    {
        startWorld(options);
        launch();
    }

    // The background wake-ups a windowless application files at launch.
    void fileBackgroundWakeUps()
    {
        wakeUps = std::make_unique<AppDelegate>();
        wakeUps->registerBackgroundTasks();
        wakeUps->submitBackgroundProcessingTask();
        wakeUps->submitBackgroundRefreshTask();
    }

    // The application's quit: the connection service and the world stop, the engine goes on a later
    // turn, then the graph. The next startWorld builds a new graph on the same files, as a restart.
    void quit()
    {
        wakeUps.reset();
        if (rig) {
            MainEngineService::shared().stop();
            rig->stop();
        }
        runPending();
        rig.reset();
        if (graph_) {
            graph_->teardown();
            graph_.reset();
        }
    }

    // Advances in steps of `step` seconds until `done` holds, for at most `limit` seconds.
    template <class F> bool advanceUntil(double limit, F done, double step = 1.0)
    {
        for (double t = 0; t < limit; t += step) {
            if (done())
                return true;
            advance(step);
        }
        return done();
    }

    // The dongle connected and an engine controlling it.
    bool controlling() const { return rig && rig->dongle().isConnected() && rig->engine() != nullptr; }

    // The manual switch turned on as its popup asks for it (again, while the engine has yet to take
    // the request); tells whether it is on.
    bool enableManualSwitch()
    {
        auto& flags = GlobalVoltaroState::shared();
        for (int attempt = 0; attempt < 3 && !flags.manualSwitchModeEnabled.get(); ++attempt) {
            NotificationCenter::shared().post(
                Notifications::manualSwitchActiveStateChanged, UserInfo {{QStringLiteral("isActive"), true}});
            advance(5);
        }
        return flags.manualSwitchModeEnabled.get();
    }

    LogCapture log;
    Backends backends = Backends::simulated();
    std::shared_ptr<SimulationRig> rig;
    std::unique_ptr<AppDelegate> wakeUps;

private:
    std::unique_ptr<CompositionRoot> graph_;
};

} // namespace voltaro::test
