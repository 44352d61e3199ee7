// The control view model's reads of the running application: the connection service's current
// engine, the Bluetooth link, the battery manager, the engine's shared state and the scheduler.
#include "ui/control/model/control_view_model.h"

#include "battery/battery_manager.h"
#include "battery/car_host_detector.h"
#include "battery/data_passthrough_mode.h"
#include "ble/ble_manager.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/desktop_charging_card.h"
#include "engine/services/silent_reconnection.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/user_defaults.h"
#include "scheduler/charging_scheduler_engine.h"

#include <nlohmann/json.hpp>

namespace voltaro {

namespace {

// Answers each query by looking up the engine, the Bluetooth link, the battery manager or the
// scheduler at the moment of the call, and keeps no state of its own, so the next call picks up a
// replaced engine or scheduler. Engine reads go through engine() and scheduler reads through
// scheduler(). Both may come back null, which the queries turn into none or false and the two
// scheduler commands into no action.
class LiveControlEnvironment : public ControlViewModelEnvironment {
public:
    std::optional<int> engineSelectedDevice() const override
    {
        if (const auto e = engine())
            return e->currentSelectedDevice;
        return std::nullopt;
    }
    bool engineRunning() const override
    {
        const auto e = engine();
        return e && e->controlEngineRunning.get();
    }
    std::optional<PowerMode> lastAppliedPowerMode() const override
    {
        const auto e = engine();
        return e ? e->lastAppliedPowerMode.get() : std::nullopt;
    }
    bool silentReconnecting() const override
    {
        const auto e = engine();
        // The manager pointer is tested as well as the engine, so an engine without one reads as
        // not reconnecting.
        return e && e->silentReconnectionManager && e->silentReconnectionManager->isSilentReconnecting();
    }
    std::optional<USBPowerReading> powerSample(Date now) const override
    {
        const auto e = engine();
        return e ? DesktopChargingCard::currentFleetPowerSample(*e, now) : std::nullopt;
    }
    std::optional<Peripheral> peripheral() const override
    {
        auto* manager = AppContext::current().find<BLEManager>();
        // A missing manager and a manager without a peripheral give the same answer, none.
        if (!manager || !manager->blePeripheral.get())
            return std::nullopt;
        const auto& p = manager->blePeripheral.get();
        // Only the exact connected state counts as connected; in any other state a peripheral is
        // still returned, with its name and connected set to false.
        return Peripheral {p->state() == BlePeripheralState::connected, p->name()};
    }
    // Reports the age and refreshes nothing; a caller that wants newer values has to call
    // updateBatteryCache() before reading the level or the charging flag.
    double batteryCacheAge() const override { return BatteryManager::shared().cacheAge(); }
    void updateBatteryCache() override { BatteryManager::shared().updateCachedValues(); }
    int cachedBatteryLevel() const override { return BatteryManager::shared().cachedBatteryLevel(); }
    bool cachedIsCharging() const override { return BatteryManager::shared().cachedIsCharging(); }
    bool hardwareModeActive() const override { return EngineProcessState::shared().hardwareModeActive; }
    bool passthroughInForce() const override
    {
        // Comes before the mode, so even alwaysOn reads as false while no engine exists. The lock
        // only tests for existence; the reference it takes is dropped at once.
        if (!EngineProcessState::shared().currentControlEngine.lock())
            return false;
        switch (DataPassthrough::current()) {
        case DataPassthroughMode::alwaysOn:
            return true;
        case DataPassthroughMode::automatic:
            return CarHostDetector::shared().isCarHostConnected();
        case DataPassthroughMode::off:
            return false;
        }
        return false;
    }
    std::optional<std::int64_t> desktopChargeLimitStep() const override
    {
        // Read from the stored preferences record itself: the step is the one field used here.
        const auto data = UserDefaults::standard().dataForKey(QStringLiteral("VoltaroAppPreferences"));
        if (!data)
            return std::nullopt;
        // The last argument turns exceptions off: malformed text yields a discarded value, which
        // the object test below rejects like any other non-object.
        const auto json = nlohmann::json::parse(data->constData(), data->constData() + data->size(), nullptr, false);
        if (!json.is_object())
            return std::nullopt;
        const auto it = json.find("desktopChargeLimitStep");
        // Only a JSON integer passes: 5 is returned, while 5.0 and a quoted 5 give none. The range
        // is left to chargeLimitStep().
        if (it == json.end() || !it->is_number_integer())
            return std::nullopt;
        return it->get<std::int64_t>();
    }
    bool hasScheduler() const override { return scheduler() != nullptr; }
    std::optional<int> schedulerState() const override
    {
        // schedulerState() is reached through the concrete engine type. A null scheduler and one
        // of another type both fail the cast and give none, so hasScheduler() can be true while
        // this has no value.
        const auto s = std::dynamic_pointer_cast<ChargingSchedulerEngine>(scheduler());
        return s ? std::optional<int>(s->schedulerState()) : std::nullopt;
    }
    bool schedulerActive() const override
    {
        const auto s = scheduler();
        return s && s->schedulerActive();
    }
    bool schedulerPending() const override
    {
        const auto s = scheduler();
        return s && s->schedulerPending();
    }
    bool inBaseEnforcementWindow() const override
    {
        const auto s = std::dynamic_pointer_cast<ChargingSchedulerEngine>(scheduler());
        if (!s)
            return false;
        const auto next = s->findNextScheduleInfo(false, 0, true);
        if (!next)
            return false;
        // Without a selected device the window is asked for index -1.
        const int window = ChargingSchedulerEngine::baseEnforcementWindow(
            s->selectedDeviceIndex() ? static_cast<int>(*s->selectedDeviceIndex()) : -1);
        // Both ends count. With a window of 600, the values 1 and 600 are inside, while 0 (due
        // now) and 601 are outside.
        return next->timeUntil >= 1 && next->timeUntil <= window;
    }
    void stopSchedulerAndSkipToNext() override
    {
        // The local shared pointer keeps the scheduler alive until the call returns, even if the
        // global reference is replaced meanwhile.
        if (const auto s = scheduler())
            s->stopSchedulerAndSkipToNext();
    }
    void checkScheduler(bool forcedStart) override
    {
        if (const auto s = scheduler())
            s->checkScheduler(forcedStart);
    }

private:
    static std::shared_ptr<ControlEngine> engine()
    {
        auto* service = AppContext::current().find<MainEngineService>();
        // Null when the context has no service, and also when the service currently holds no
        // engine.
        return service ? service->engine : nullptr;
    }
    static std::shared_ptr<EngineScheduler> scheduler() { return EngineProcessState::shared().activeChargingScheduler; }
};

} // namespace

std::shared_ptr<ControlViewModelEnvironment> ControlViewModelEnvironment::live()
{
    return std::make_shared<LiveControlEnvironment>();
}

} // namespace voltaro
