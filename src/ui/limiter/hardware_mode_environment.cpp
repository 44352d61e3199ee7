/*
 * Answers the environment interface from process-wide shared objects and free functions, read anew
 * at each call, so the object has no state of its own. Engine commands pass through one lookup
 * that yields the engine only while it runs; otherwise they do nothing.
 */
#include "ui/limiter/hardware_mode_environment.h"

#include "ble/ble_manager.h"
#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/charge_action_origin.h"
#include "engine/events/control_event_handlers.h"

namespace voltaro {

namespace {

// Null stands for both cases, no engine and an engine whose running flag is off. The copied shared
// pointer keeps the engine alive for the whole of the caller's use.
std::shared_ptr<ControlEngine> runningEngine()
{
    auto engine = MainEngineService::shared().engine;
    return engine && engine->controlEngineRunning.get() ? engine : nullptr;
}

class LiveHardwareModeEnvironment final : public HardwareModeEnvironment {
public:
    bool isConnected() const override { return BLEManager::shared().isBLEConnected.get(); }
    void sendMessage(const QString& text, const QString& origin) override
    {
        BLEManager::shared().sendMessage(text, origin);
    }
    // The namespace qualifier is needed: the bare name would find this member and call itself
    // without end.
    std::int64_t deviceCapabilities() const override { return voltaro::deviceCapabilities(); }
    bool isPdSupply() const override { return GlobalVoltaroState::shared().isPdSupply.get(); }
    bool hardwareModeActive() const override { return EngineProcessState::shared().hardwareModeActive; }
    void setHardwareModeActive(bool active) override { EngineProcessState::shared().hardwareModeActive = active; }
    bool controlEngineRunning() const override { return runningEngine() != nullptr; }
    // Here the bare name would find this one-argument member and not the free function that takes
    // the engine.
    void disableHardwareModeIfActive(const QString& origin) override
    {
        if (auto engine = runningEngine())
            voltaro::disableHardwareModeIfActive(*engine, origin);
    }
    void executeHardwareModeChargeAction() override
    {
        if (auto engine = runningEngine())
            engine->executeChargeAction(ChargeActionOrigin::hardwareModeChange, ChargeActionContext::defaultContext());
    }
};

} // namespace

std::shared_ptr<HardwareModeEnvironment> HardwareModeEnvironment::live()
{
    return std::make_shared<LiveHardwareModeEnvironment>();
}

} // namespace voltaro
