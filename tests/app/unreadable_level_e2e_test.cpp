// A host whose battery gives only capacity_level, the whole way: the Linux backend, the battery
// manager, the engine's readings over it, the engine. -1 must never pass for a level below the
// charge threshold.
#include "app/battery_manager_readings.h"
#include "battery/battery_manager.h"
#include "engine/engine_core_fixture.h"
#include "platform/power/linux_power_source.h"
#include "support/sysfs_fixture.h"

namespace voltaro::test::core {
namespace {

// The tests change no attribute, so no change events are needed.
class UdevLessEvents final : public PowerEventSource {
public:
    bool start(Handler) override { return true; }
    void stop() override { }
};

class UnreadableLevelEndToEndTest : public EngineCoreTest {
protected:
    // A running engine over `readings`, initial queries done.
    void run(std::shared_ptr<EngineBatteryReadings> readings)
    {
        engine = ControlEngine::create(ble, std::move(readings), scheduler, {}, delegate);
        engine->activateNotificationHandling();
        engine->sendInitialRequests();
        engine->setupBatteryCheckTimer(true);
        engine->start();
        engine->initialQueriesComplete = true;
        runPending();
        ble->sent.clear();
        logLines.clear();
    }
    bool decided() const { return logged(QStringLiteral("🔍 CHARGING DECISION")); }
};

// The whole way from a battery that gives only capacity_level: backend, battery manager, engine.
TEST_F(UnreadableLevelEndToEndTest, ABatteryWithOnlyACapacityLevelIsNeverCharged)
{
    context_.context().set<PowerSourceProvider>(std::make_shared<LinuxPowerSource>(
        test::copySysfsFixture(QStringLiteral("capacity_level_only"), tempPath() + QStringLiteral("/sys")),
        std::make_unique<UdevLessEvents>()));
    run(std::make_shared<BatteryManagerReadings>(BatteryManager::shared()));
    for (auto origin : {ChargeActionOrigin::batteryLevelChange, ChargeActionOrigin::setupTimer}) {
        engine->executeChargeAction(origin, ChargeActionContext::defaultContext());
        advance(3);
    }
    advance(60);
    EXPECT_FALSE(decided());
    EXPECT_FALSE(ble->sent.contains(QStringLiteral("AT+PIO21")));
    EXPECT_TRUE(engine->batteryLevelUnreadable.get());
}

} // namespace
} // namespace voltaro::test::core
