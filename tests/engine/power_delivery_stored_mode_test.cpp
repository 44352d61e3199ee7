/*
 * Checks how the power mode stored for a dongle becomes an engine mode, a list of commands or a
 * ramp, and what is recorded and posted afterwards. Most tests write a device record, set the
 * supply and engine state, and apply the stored mode through the shared command layer. The fake
 * link collects the commands, while a counter takes the place of the laptop ramp. The last two
 * tests drive the grace period that an applied mode opens, whose state is spread over the engine,
 * the link and the process-wide state.
 */
#include "engine/power_delivery/power_delivery_engine_services.h"
#include "engine/power_delivery/stored_power_mode.h"
#include "engine_core_fixture.h"
#include "platform/runtime/console.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

// A link that remembers the intentional-disconnect flag the way the manager does.
class IntentionalFlagLink : public FakeBleLink {
public:
    void setIntentionalDisconnect(bool value) override { intentional = value; }
    bool isIntentionalDisconnect() const override { return intentional; }
    bool intentional = false;
};

// Replaces the ramp with a counter. A laptop dongle that takes the ramp path therefore sends
// nothing and records no mode, which sets it apart from the direct command path.
class RampCounter : public PowerDeliveryCommandLayer {
public:
    void startDesktopPDRamp(ControlEngine&) override { ++ramps; }
    int ramps = 0;
};

class StoredPowerModeTest : public EngineCoreTest {
public:
    StoredPowerModeTest()
    {
        // The link, the services and the console sink are all in place before makeEngine(), so
        // anything the engine looks up or prints while it is being built already reaches them.
        ble = link;
        auto& context = AppContext::current();
        context.set<PowerDeliveryServices>(services);
        context.set<CommandLayerServices>(commands);
        context.set<PowerWatchdogServices>(watchdog);
        previousSink_ = setConsoleSink([this](const QString& line) { console << line; });
        makeEngine();
    }
    // The sink's lambda captures this fixture. Without putting the previous sink back, a later
    // console line would be appended to a destroyed list.
    ~StoredPowerModeTest() override { setConsoleSink(previousSink_); }

    void device(int stored, const QString& type = QStringLiteral("FFD0"), bool halfOnly = false)
    {
        // Writes all three fields on every call, so a test that leaves out the last argument also
        // clears a half-only setting made earlier.
        editDevice([&](SettingsStruct& r) {
            r.powerDeliveryMode = stored;
            r.deviceType = type;
            r.halfPowerModeOnly = halfOnly;
        });
    }
    void apply(bool force) { CommandLayerServices::shared().applyStoredPowerMode(*engine, force); }
    void pdSupply(bool on) { GlobalVoltaroState::shared().isPdSupply.set(on); }
    bool printed(const QString& text) const
    {
        for (const auto& line : console)
            if (line.contains(text))
                return true;
        return false;
    }

    std::shared_ptr<IntentionalFlagLink> link = std::make_shared<IntentionalFlagLink>();
    std::shared_ptr<PowerDeliveryEngineServices> services = std::make_shared<PowerDeliveryEngineServices>();
    std::shared_ptr<RampCounter> commands = std::make_shared<RampCounter>();
    // The unplug callback is empty, so an unplug reported through this service has no effect in
    // these tests.
    std::shared_ptr<PowerDeliveryWatchdogServices> watchdog
        = std::make_shared<PowerDeliveryWatchdogServices>([](ControlEngine&) {});
    QStringList console;

private:
    ConsoleSink previousSink_;
};

// The engine core counts modes from 0 while the record stores 1 basic, 2 full, 3 half.
TEST_F(StoredPowerModeTest, StoredValueMapsToTheEngineModeIndex)
{
    struct Case {
        int stored;
        int engineIndex;
    };
    // Values outside 1 to 3 fall back to full power: 0, 7 and -1 all give index 1.
    for (const Case c : {Case {0, 1}, Case {1, 0}, Case {2, 1}, Case {3, 2}, Case {7, 1}, Case {-1, 1}}) {
        device(c.stored);
        EXPECT_EQ(engine->effectivePowerDeliveryMode(), c.engineIndex) << "stored " << c.stored;
    }
    device(3);
    // Guards against the two numberings being mixed up: a stored 3 has to come out as half, index
    // 2, and never as the index of full power.
    EXPECT_NE(engine->effectivePowerDeliveryMode(), StoredPowerMode::engineModeIndex(PowerMode::fullPD));
}

TEST_F(StoredPowerModeTest, EffectiveModeOverrides)
{
    device(1, QStringLiteral("ffd6"));
    // With buffered discharge on, a dongle stored as basic still comes out as full power. The type
    // is given in lower case, so the result has to hold for that spelling as well.
    editDevice([](SettingsStruct& r) { r.bufferedDischargeWhilePaused = true; });
    EXPECT_EQ(StoredPowerMode::effectiveMode(*engine), PowerMode::fullPD);

    // Buffered discharge blocked on the magnetic port: full power even when half is forced.
    editDevice([](SettingsStruct& r) { r.halfPowerModeOnly = true; });
    battery->port = HostPowerPort::magneticConnector;
    EXPECT_EQ(StoredPowerMode::effectiveMode(*engine), PowerMode::fullPD);
    EXPECT_FALSE(StoredPowerMode::isHalfPowerModeEffective(*engine));

    // There is only one device record, so index 4 points past the list; the lookup has to answer
    // full power instead of reading a record.
    engine->currentSelectedDevice = 4;
    EXPECT_EQ(StoredPowerMode::effectiveMode(*engine), PowerMode::fullPD);
}

TEST_F(StoredPowerModeTest, LaptopBasicPathTable)
{
    struct Case {
        QString type;
        int stored;
        bool pd;
        bool fallback;
        int level;
        bool expected;
    };
    const QString laptop = QStringLiteral("FFD6");
    const QString other = QStringLiteral("FFD0");
    // On a PD supply, a laptop dongle stored as basic takes the basic path only from 20% upwards;
    // without PD supply it does so at 19% too. The session fallback forces that path even for
    // stored full power. Stored half power does not lead there, and another dongle type stays off
    // it despite the fallback.
    for (const Case& c : {
             Case {laptop, 1, true, false, 19, false},
             Case {laptop, 1, true, false, 20, true},
             Case {laptop, 1, false, false, 19, true},
             Case {laptop, 1, false, false, 20, true},
             Case {laptop, 2, true, true, 50, true},
             Case {laptop, 2, true, false, 50, false},
             Case {laptop, 3, false, false, 50, false},
             Case {other, 1, false, true, 50, false},
         }) {
        // Each row sets the record, the supply and the fallback flag, so no row depends on the one
        // before it.
        device(c.stored, c.type);
        pdSupply(c.pd);
        engine->pdmo2SessionFailedFallback = c.fallback;
        EXPECT_EQ(engine->laptopNeedsBasicPowerPath(c.level), c.expected)
            << c.type.toStdString() << " stored " << c.stored << " pd " << c.pd << " fallback " << c.fallback
            << " level " << c.level;
    }
}

TEST_F(StoredPowerModeTest, OtherDongleCommandsAndRecordedMode)
{
    struct Case {
        bool pd;
        int stored;
        bool halfOnly;
        QStringList commands;
        PowerMode recorded;
    };
    // Without PD supply only the half-power switch is turned off, and basic is recorded whatever
    // is stored. With it, the half-power list selects PDMO2 before HALF1, while the other lists
    // start with HALF0. In the last row the half-only setting picks the half-power commands
    // although the recorded mode is the stored basic.
    for (const Case& c : {
             Case {false, 3, false, {"AT+HALF0"}, PowerMode::basic},
             Case {false, 2, true, {"AT+HALF0"}, PowerMode::basic},
             Case {true, 1, false, {"AT+HALF0", "AT+PDMO1"}, PowerMode::basic},
             Case {true, 0, false, {"AT+HALF0", "AT+PDMO2"}, PowerMode::fullPD},
             Case {true, 3, false, {"AT+PDMO2", "AT+HALF1"}, PowerMode::halfPD},
             Case {true, 1, true, {"AT+PDMO2", "AT+HALF1"}, PowerMode::basic},
         }) {
        device(c.stored, QStringLiteral("FFD0"), c.halfOnly);
        pdSupply(c.pd);
        // Forgetting the recorded mode is needed because an unforced apply of a mode already
        // recorded sends nothing, and the first three rows all record basic.
        engine->lastAppliedPowerMode.set(std::nullopt);
        ble->sent.clear();
        PostCounter posts({Notifications::powerModeChanged});
        apply(false);
        EXPECT_EQ(ble->sent, c.commands) << "pd " << c.pd << " stored " << c.stored;
        EXPECT_EQ(engine->lastAppliedPowerMode.get(), c.recorded);
        EXPECT_EQ(
            posts.last[Notifications::powerModeChanged].get<int>(QStringLiteral("mode")), static_cast<int>(c.recorded));
        // Applying leaves the user's stored preference alone, even where the recorded mode differs
        // from it.
        EXPECT_EQ(SettingsStore::shared().settings()[0].powerDeliveryMode.value(), c.stored);
    }
    // The watchdogs ask for the same lists.
    EXPECT_EQ(
        PowerWatchdogServices::shared().powerModeCommands(*engine, PowerMode::halfPD, false), QStringList {"AT+HALF0"});
}

TEST_F(StoredPowerModeTest, RepeatedApplySendsOnlyWhenForced)
{
    device(2);
    pdSupply(true);
    PostCounter posts({Notifications::powerModeChanged});
    apply(false);
    ble->sent.clear();
    // The mode is already recorded, so this call sends nothing, yet it still posts the
    // notification; hence the count of two.
    apply(false);
    EXPECT_TRUE(ble->sent.isEmpty());
    EXPECT_EQ(posts[Notifications::powerModeChanged], 2);

    // The forced apply at 15 s renews the grace period. At 25 s the flag still holds, and at 35 s,
    // 20 s after the renewal, it is down.
    advance(15.0);
    apply(true);
    EXPECT_EQ(ble->sent, (QStringList {"AT+HALF0", "AT+PDMO2"}));
    advance(10.0); // the first period's end is stale now
    EXPECT_TRUE(engine->temporarilyIgnoringDisconnectsForPDSwitch);
    advance(10.0);
    EXPECT_FALSE(engine->temporarilyIgnoringDisconnectsForPDSwitch);
}

TEST_F(StoredPowerModeTest, LaptopRampPathDependsOnAppliedModeAndMeasuredPower)
{
    device(2, QStringLiteral("FFD6"));
    // The ramp is only started here, so no mode is recorded yet: applying must not claim full
    // power before the ramp has confirmed it.
    apply(false);
    EXPECT_EQ(commands->ramps, 1);
    EXPECT_TRUE(ble->sent.isEmpty());
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), std::nullopt);

    engine->lastAppliedPowerMode.set(PowerMode::fullPD);
    // 30 W at 20 V shows that the recorded full power is really flowing, so even a forced apply
    // starts no new ramp.
    engine->watts.set(30.0);
    engine->volts.set(20.0);
    apply(true);
    EXPECT_EQ(commands->ramps, 1);

    // 3 W at 5 V no longer bears out the recorded mode. An unforced apply still trusts the record
    // and does nothing; the forced one starts the ramp again.
    engine->watts.set(3.0);
    engine->volts.set(5.0);
    apply(false);
    EXPECT_EQ(commands->ramps, 1);
    apply(true);
    EXPECT_EQ(commands->ramps, 2);

    // Switching the laptop dongle to basic leaves the ramp and sends the 5 V commands itself.
    device(1, QStringLiteral("FFD6"));
    pdSupply(false);
    // A recorded half mode makes basic a real change, so the unforced apply has to act. The sent
    // list was not cleared in this test, so the exact match below also shows that the earlier
    // applies wrote no command.
    engine->lastAppliedPowerMode.set(PowerMode::halfPD);
    apply(false);
    EXPECT_EQ(ble->sent, (QStringList {"AT+HALF0", "AT+PDMO1"}));
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), PowerMode::basic);
}

TEST_F(StoredPowerModeTest, PausedOrCutOutputOnlyLogs)
{
    device(3);
    pdSupply(true);
    // Either condition is enough to hold the commands back, even when forced: first the
    // intentional pause, then a last commanded state of discharging. The recorded mode stays
    // empty, so a later apply is not mistaken for a repeat.
    engine->chargingIntentionallyPaused.set(true);
    apply(true);
    engine->chargingIntentionallyPaused.set(false);
    EngineProcessState::shared().lastCommandedPowerState = PowerState::discharging;
    apply(true);
    EXPECT_TRUE(ble->sent.isEmpty());
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), std::nullopt);
    EXPECT_EQ(loggedCount(QStringLiteral("Power mode preference saved; hardware unchanged until charging resumes")), 2);
}

TEST_F(StoredPowerModeTest, GuardStopsWithoutConnectedPeripheral)
{
    device(2);
    // The forced flag does not get past a lost connection. The printed line names the values the
    // guard looked at, which the console sink makes visible to the test.
    ble->connected = false;
    apply(true);
    EXPECT_TRUE(ble->sent.isEmpty());
    EXPECT_TRUE(
        printed(QStringLiteral("Guard failed. isConnected: false, currentSelectedDevice: 0, settings.count: 1")));
}

TEST_F(StoredPowerModeTest, NewestGracePeriodOwnsTheEnd)
{
    // The first period would end at 20 s and the second, begun at 5 s, at 25 s. At 21 s the first
    // end has passed without effect, and at 25 s both flags drop and the ownership is given back.
    PdSwitchGracePeriod::begin(*engine, 20.0);
    EXPECT_TRUE(link->intentional);
    advance(5.0);
    PdSwitchGracePeriod::begin(*engine, 20.0);
    advance(16.0);
    EXPECT_TRUE(engine->temporarilyIgnoringDisconnectsForPDSwitch);
    EXPECT_TRUE(link->intentional);
    advance(4.0);
    EXPECT_FALSE(engine->temporarilyIgnoringDisconnectsForPDSwitch);
    EXPECT_FALSE(link->intentional);
    EXPECT_FALSE(EngineProcessState::shared().gracePeriodOwnsIntentionalDisconnect);
    EXPECT_TRUE(printed(QStringLiteral("Starting 20.0s PD-switch grace period")));
}

TEST_F(StoredPowerModeTest, GracePeriodLeavesAnEarlierIntentionalDisconnect)
{
    // The flag was already set before the period began, so the period does not own it and must
    // leave it set at the end. Only the engine's own ignore flag is cleared.
    link->intentional = true;
    PdSwitchGracePeriod::begin(*engine, 20.0);
    advance(20.0);
    EXPECT_TRUE(link->intentional);
    EXPECT_FALSE(engine->temporarilyIgnoringDisconnectsForPDSwitch);

    // A released engine still gives the flag's ownership back.
    link->intentional = false;
    PdSwitchGracePeriod::begin(*engine, 20.0);
    // The ownership mark lives in process-wide state and outlasts the engine, so the end of the
    // period has to clear it even when there is no engine left to update.
    engine.reset();
    advance(20.0);
    EXPECT_FALSE(EngineProcessState::shared().gracePeriodOwnsIntentionalDisconnect);
}

} // namespace
} // namespace voltaro::test::core
