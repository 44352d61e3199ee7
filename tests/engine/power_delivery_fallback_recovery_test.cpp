#include "common/global_voltaro_state.h"
#include "engine/decision/battery_floor.h"
#include "engine/power_delivery/power_delivery_engine_services.h"
#include "engine_core_fixture.h"
#include "power_delivery_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

class ApplyCounter : public PowerDeliveryCommandLayer {
public:
    void applyStoredPowerMode(ControlEngine&, bool force) override { applies.push_back(force); }
    void retryStoredPowerMode(ControlEngine&) override { ++retries; }
    std::vector<bool> applies;
    int retries = 0;
};

class PdFallbackRecoveryTest : public EngineCoreTest {
public:
    PdFallbackRecoveryTest()
    {
        AppContext::current().set<PowerDeliveryServices>(services);
        AppContext::current().set<CommandLayerServices>(commands);
        makeEngine();
        engine->pdmo2SessionFailedFallback = true;
        engine->lastAppliedPowerMode.set(PowerMode::basic);
    }
    void evaluate(int level, int limit, int drop)
    {
        engine->evaluatePdfallbackRecovery(level, limit, drop, QStringLiteral("batteryCheckTimer"));
    }

    std::shared_ptr<PowerDeliveryEngineServices> services = std::make_shared<PowerDeliveryEngineServices>();
    std::shared_ptr<ApplyCounter> commands = std::make_shared<ApplyCounter>();
};

TEST_F(PdFallbackRecoveryTest, ClearsOnlyStrictlyBelowTheThreshold)
{
    struct Case {
        int level;
        int limit;
        int drop;
        bool cleared;
    };
    for (const Case c : {Case {77, 80, 3, false}, Case {101, 80, 3, false}, Case {-1, 80, 3, false},
             Case {0, 2, 5, false}, Case {76, 80, 3, true}}) {
        evaluate(c.level, c.limit, c.drop);
        EXPECT_EQ(!engine->pdmo2SessionFailedFallback, c.cleared) << c.level << " " << c.limit << " " << c.drop;
    }
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("PD fallback cleared at SoC 76% (threshold 77%)")));
    // The retry runs on a later turn, not inside the evaluation.
    EXPECT_EQ(commands->retries, 0);
    runPending();
    EXPECT_EQ(commands->retries, 1);
    EXPECT_TRUE(commands->applies.empty()) << "a retry is not the user's choice of mode";
}

TEST_F(PdFallbackRecoveryTest, PlainFiveVoltSupplyKeepsTheFallback)
{
    engine->userOriginalPowerDeliveryMode = 2;
    evaluate(50, 80, 3);
    evaluate(50, 80, 3);
    runPending();
    EXPECT_TRUE(engine->pdmo2SessionFailedFallback);
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), PowerMode::basic);
    EXPECT_EQ(commands->retries, 0);
    EXPECT_EQ(loggedCount(QStringLiteral("PD fallback NOT cleared")), 2);
}

// At the floor, with the laptop not charging at 5 V, the 5 V verdict is tried again (it may come
// from replies lost while the power was watched), at most every ten minutes; a laptop that charges
// at 5 V, or one above the floor, keeps it.
TEST_F(PdFallbackRecoveryTest, AtTheFloorAFiveVoltVerdictIsTriedAgainWhileTheLaptopDoesNotCharge)
{
    struct Case {
        const char* name;
        int level;
        bool charging;
        bool retried;
    };
    for (const Case c : {Case {"above the floor", 12, false, false}, Case {"charging at 5 V", 4, true, false},
             Case {"at the floor, not charging", 4, false, true}}) {
        SCOPED_TRACE(c.name);
        engine->pdmo2SessionFailedFallback = true;
        engine->lastAppliedPowerMode.set(PowerMode::basic);
        engine->userOriginalPowerDeliveryMode = 2;
        engine->floorPowerRetryUptime.reset();
        battery->level = c.level;
        battery->charging = true; // on the adapter
        battery->hostBatteryCharging = c.charging;
        evaluate(c.level, 1, 3);
        EXPECT_EQ(!engine->pdmo2SessionFailedFallback, c.retried);
        EXPECT_EQ(!engine->userOriginalPowerDeliveryMode, c.retried);
    }
    EXPECT_EQ(loggedCount(QStringLiteral("At the battery floor and not charging at 5 V: trying USB-PD again")), 1);
    runPending();
    EXPECT_EQ(commands->retries, 1);

    // It failed again: not before ten minutes have passed.
    engine->pdmo2SessionFailedFallback = true;
    engine->userOriginalPowerDeliveryMode = 2;
    advance(9 * 60);
    evaluate(4, 1, 3);
    EXPECT_TRUE(engine->pdmo2SessionFailedFallback);
    advance(60);
    evaluate(4, 1, 3);
    EXPECT_FALSE(engine->pdmo2SessionFailedFallback);
}

TEST_F(PdFallbackRecoveryTest, ReleasedEngineSkipsTheRetry)
{
    evaluate(50, 80, 3);
    engine.reset();
    runPending();
    EXPECT_EQ(commands->retries, 0);
}

// The retry of USB-PD goes out wherever the order of precedence lets power on, through the real
// command layer and the paced queue: behind the manual switch set on, and at the floor over the
// switch set off. The user's own choice of mode still waits behind the switch.
class PdRetryUnderTheSwitchTest : public PowerDeliveryTest {
public:
    ~PdRetryUnderTheSwitchTest() override
    {
        auto& flags = GlobalVoltaroState::shared();
        flags.manualSwitchModeEnabled = false;
        flags.manualSwitchPowerOn = std::nullopt;
    }
};

TEST_F(PdRetryUnderTheSwitchTest, TheRecoveryAndTheFloorWriteTheirRetry)
{
    struct Row {
        const char* name;
        const char* deviceType;
        bool switchOn;
        int level;
        bool written;
    };
    for (const Row& row : {
             Row {"the switch set off above the floor", "FFD6", false, 40, false},
             Row {"switch on after a PDMO2 fallback, laptop dongle", "FFD6", true, 40, true},
             Row {"switch on after a PDMO2 fallback", "FFD0", true, 40, true},
             Row {"the floor with the switch set off, laptop dongle", "FFD6", false, 4, true},
             Row {"the floor with the switch set off", "FFD0", false, 4, true},
         }) {
        SCOPED_TRACE(row.name);
        editDevice([&](SettingsStruct& r) {
            r.deviceType = QString::fromLatin1(row.deviceType);
            r.powerDeliveryMode = 2;
            r.hasPowerDeliveryCapability = true;
        });
        runningEngine();
        auto& flags = GlobalVoltaroState::shared();
        flags.isPdSupply = true;
        flags.manualSwitchModeEnabled = true;
        flags.manualSwitchPowerOn = row.switchOn;
        engine->chargingIntentionallyPaused = true; // left by the engine before the switch took over
        engine->pdmo2SessionFailedFallback = true;
        engine->lastAppliedPowerMode.set(PowerMode::basic);
        engine->userOriginalPowerDeliveryMode
            = row.level <= BatteryFloor::kFloorLevel ? std::optional(2) : std::nullopt;
        battery->level = row.level;
        battery->charging = true;
        battery->hostBatteryCharging = false;

        engine->evaluatePdfallbackRecovery(row.level, 80, 3, QStringLiteral("batteryCheckTimer"));
        runPending();
        link->writeAll(*engine);
        EXPECT_EQ(link->sent.contains(QStringLiteral("AT+PDMO2")), row.written) << link->sent.join(' ').toStdString();
        EXPECT_EQ(engine->pdmo2SessionFailedFallback, !row.written);
        engine->cancelDesktopPDRamp(false);
        engine.reset();
        runPending();
    }

    // The user's choice of mode, by contrast, waits while the switch holds the output on.
    editDevice([](SettingsStruct& r) { r.deviceType = QStringLiteral("FFD0"); });
    runningEngine();
    GlobalVoltaroState::shared().manualSwitchPowerOn = true;
    CommandLayerServices::shared().applyStoredPowerMode(*engine, true);
    link->writeAll(*engine);
    EXPECT_TRUE(link->sent.isEmpty()) << link->sent.join(' ').toStdString();
    EXPECT_EQ(loggedCount(QStringLiteral("hardware unchanged until Manual Switch is turned off")), 1);
}

} // namespace
} // namespace voltaro::test::core
