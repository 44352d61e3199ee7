/*
 * Checks which AT commands the engine plans for a desired power state, and what it records while
 * planning. CommandPlanningTest creates an engine that is neither activated nor started, so tests
 * call the planning methods directly and read back the returned plan, the engine's fields or the
 * fake link. plan() feeds one battery level to both the fake battery and the snapshot; settings,
 * engine fields and shared state have to be set before it is called. A table covers single
 * decisions from a fresh engine, and several tests after it cover what carries over from one call
 * to the next.
 */
#include "engine_core_fixture.h"

namespace voltaro::test::core {
namespace {

class CommandPlanningTest : public EngineCoreTest {
public:
    CommandPlanningTest() { makeEngine(); }

    // The battery fake and the snapshot get the same level and charging flag, so the planner
    // cannot see two different readings. The limit, drop and scheduler flag are read from settings
    // record 0 on each call, so an edit made between two calls takes effect in the second.
    ChargingCommandPlan plan(PowerState desired, int soc, bool charging)
    {
        battery->level = soc;
        battery->charging = charging;
        ChargingSnapshot snapshot;
        snapshot.soc = soc;
        snapshot.isCharging = charging;
        const auto& device = SettingsStore::shared().settings()[0];
        snapshot.chargeLimit = static_cast<int>(device.chargeLimit);
        snapshot.allowedChargeDrop = static_cast<int>(device.allowedChargeDrop);
        snapshot.chargingSchedulerEnabled = device.chargingSchedulerEnabled;
        return engine->generateChargingCommands(desired, snapshot, ChargeActionOrigin::batteryLevelChange);
    }
    // Power is set through its two factors: 27 W at 9 V gives 3 A, 8 W at 5.1 V about 1.57 A.
    // volts has to be nonzero because it is the divisor.
    void setWatts(double watts, double volts)
    {
        engine->volts = volts;
        engine->amps = watts / volts;
    }
};

struct PlanCase {
    // Becomes part of the gtest case name, so it has to be unique in the table and free of spaces.
    const char* name;
    // Takes the fixture as well as the engine, so that a case can reach setWatts and the fakes.
    std::function<void(CommandPlanningTest&, ControlEngine&)> setup;
    PowerState desired;
    int soc;
    bool charging;
    // In the braced values of the table, the first list holds the power mode commands and the lone
    // string is the final command. A bare {} is a plan with nothing to send.
    ChargingCommandPlan expected;
};

class CommandPlanTable : public CommandPlanningTest, public ::testing::WithParamInterface<PlanCase> { };

TEST_P(CommandPlanTable, PlansTheCommandsForTheDesiredState)
{
    const PlanCase& c = GetParam();
    // Setup has to come before plan(), which uses the settings and engine fields as they are at
    // that moment. The four parts are compared one by one, so a failure names the part that
    // differs.
    c.setup(*this, *engine);
    const ChargingCommandPlan result = plan(c.desired, c.soc, c.charging);
    EXPECT_EQ(result.powerModeCommands, c.expected.powerModeCommands);
    EXPECT_EQ(result.finalCommand, c.expected.finalCommand);
    EXPECT_EQ(result.failsafeCommands, c.expected.failsafeCommands);
    EXPECT_EQ(result.auxiliaryCommands, c.expected.auxiliaryCommands);
}

// The parameters are unused. They give the function the signature of PlanCase::setup, so it can
// stand in the table by itself or be called from a longer setup.
void pdSupply(CommandPlanningTest&, ControlEngine&)
{
    GlobalVoltaroState::shared().isPdSupply = true;
}

void laptop(CommandPlanningTest&, ControlEngine&)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD6"); });
}

// The cases lean on the fixture's limit of 80: a request to charge at exactly 80 plans nothing.
// Neighbouring cases often differ in one input. On a plain dongle at 80, for example, a cut plans
// AT+PIO20 while the battery charges and nothing when it does not.
INSTANTIATE_TEST_SUITE_P(
    Plans, CommandPlanTable,
    ::testing::Values(
        PlanCase{"PdSupplyFullModeCharges",
                 [](auto& t, auto& e) {
                     pdSupply(t, e);
                     // PD supply cases that leave out this capability value expect no auxiliary
                     // command; with it, AT+AAUT0 joins the plan.
                     setDeviceCapabilities(0x1);
                 },
                 PowerState::charging, 60, false,
                 {{"AT+PDMO2", "AT+HALF0"}, {}, "AT+PIO21", {"AT+AAUT0"}}},
        PlanCase{"PdSupplyHalfModeCharges",
                 [](auto& t, auto& e) {
                     pdSupply(t, e);
                     // Mode 3 gives AT+HALF1 where the case above, with the default mode, gets
                     // AT+HALF0.
                     SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.powerDeliveryMode = 3; });
                 },
                 PowerState::charging, 60, false, {{"AT+PDMO2", "AT+HALF1"}, {}, "AT+PIO21", {}}},
        PlanCase{"AlreadyChargingWithEnoughPowerSendsNothing",
                 [](auto& t, auto& e) {
                     pdSupply(t, e);
                     // PDMO level 2 is already on record and 27 W at 9 V is enough, so neither the
                     // power mode commands nor AT+PIO21 are repeated.
                     e.currentPdmoState = 2;
                     t.setWatts(27, 9);
                 },
                 PowerState::charging, 60, true, {}},
        PlanCase{"InadequatePowerRenegotiatesThroughPdmo1",
                 [](auto& t, auto& e) {
                     pdSupply(t, e);
                     e.currentPdmoState = 2;
                     // Level 2 is on record, but 8 W at 5.1 V is too little. The plan goes to
                     // PDMO1 first and then asks for PDMO2 again, and it sends AT+PIO21 although
                     // the battery already charges.
                     t.setWatts(8, 5.1);
                 },
                 PowerState::charging, 60, true, {{"AT+PDMO1", "AT+PDMO2", "AT+HALF0"}, {}, "AT+PIO21", {}}},
        PlanCase{"LowPowerAtNineVoltsIsNoUpgrade",
                 [](auto& t, auto& e) {
                     pdSupply(t, e);
                     e.currentPdmoState = 2;
                     // The same 8 W as above, now at 9 V: low wattage alone does not start a
                     // renegotiation.
                     t.setWatts(8, 9);
                 },
                 PowerState::charging, 60, true, {}},
        PlanCase{"ChargingAtTheLimitIsSuppressed", pdSupply, PowerState::charging, 80, false, {}},
        PlanCase{"LowBatteryOnPdSupplyAlwaysUsesPdmo2",
                 [](auto& t, auto& e) {
                     pdSupply(t, e);
                     // At 15 percent even mode 1 gets AT+PDMO2, here without a HALF command.
                     SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.powerDeliveryMode = 1; });
                 },
                 PowerState::charging, 15, false, {{"AT+PDMO2"}, {}, "AT+PIO21", {}}},
        PlanCase{"PlainDongleCharges", [](auto&, auto&) {}, PowerState::charging, 60, false, {{}, {}, "AT+PIO21", {}}},
        PlanCase{"PlainDongleCutsWhileCharging", [](auto&, auto&) {}, PowerState::discharging, 80, true,
                 {{}, {}, "AT+PIO20", {}}},
        PlanCase{"PlainDongleAlreadyOffSendsNothing", [](auto&, auto&) {}, PowerState::discharging, 80, false, {}},
        PlanCase{"PdDongleCutCarriesPdmo1", pdSupply, PowerState::discharging, 80, true,
                 {{"AT+PDMO1"}, {}, "AT+PIO20", {}}},
        PlanCase{"PdHoldAlreadyAtPdmo1SendsNothing",
                 [](auto& t, auto& e) {
                     pdSupply(t, e);
                     // With PDMO1 on record the hold is already in place. The next case leaves the
                     // record unset and gets AT+PDMO1 as its final command.
                     e.currentPdmoState = 1;
                 },
                 PowerState::waitingForChange, 80, false, {}},
        PlanCase{"PdHoldWithUnknownLevelSendsPdmo1", pdSupply, PowerState::waitingForChange, 80, false,
                 {{}, {}, "AT+PDMO1", {}}},
        PlanCase{"HoldWithoutPdSupplySendsNothing", [](auto&, auto&) {}, PowerState::waitingForChange, 80, false, {}},
        PlanCase{"LaptopCutWhileHostCharges",
                 [](auto& t, auto& e) {
                     laptop(t, e);
                     // This flag brings AT+FET20 into the plan in addition to the cut itself.
                     e.fet2IsOn = true;
                 },
                 PowerState::discharging, 80, true, {{}, {}, "AT+PIO20", {"AT+FET20"}}},
        PlanCase{"LaptopCutWhenOutputReportedOffSendsNothing",
                 [](auto& t, auto& e) {
                     laptop(t, e);
                     e.laptopVBUSOn = false;
                 },
                 PowerState::discharging, 80, false, {}},
        PlanCase{"LaptopCutAfterChargeCommandWithUnknownOutput",
                 [](auto& t, auto& e) {
                     laptop(t, e);
                     // laptopVBUSOn stays unset, so no report says whether the output is on. The
                     // last command was AT+PIO21, so the cut is planned even though the battery
                     // does not charge.
                     e.lastSentPIOCommand = QStringLiteral("AT+PIO21");
                 },
                 PowerState::discharging, 80, false, {{}, {}, "AT+PIO20", {}}},
        PlanCase{"LaptopBufferedRestoreAndHold",
                 [](auto& t, auto& e) {
                     laptop(t, e);
                     SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.bufferedDischargeWhilePaused = true; });
                     e.laptopVBUSOn = false;
                     // The output is off after a confirmed cut, so AT+PIO21 comes ahead of the
                     // hold with AT+PDMO1. The next case starts with the output on and needs only
                     // the hold.
                     t.powerDelivery->cutConfirmed = true;
                 },
                 PowerState::waitingForChange, 80, false, {{"AT+PIO21"}, {}, "AT+PDMO1", {}}},
        PlanCase{"LaptopBufferedHoldWhileOutputOn",
                 [](auto& t, auto& e) {
                     laptop(t, e);
                     SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.bufferedDischargeWhilePaused = true; });
                     e.laptopVBUSOn = true;
                 },
                 PowerState::waitingForChange, 80, false, {{}, {}, "AT+PDMO1", {}}},
        PlanCase{"PassthroughPauseKeepsTheDataPath",
                 [](auto&, auto&) {
                     setDeviceCapabilities(0x1);
                     // The pause still cuts with AT+PIO20, but AT+AAUT1 goes with it, where the
                     // charging case at the top of the table carries AT+AAUT0.
                     PassthroughSource::current().setMode(PassthroughSource::Mode::alwaysOn);
                 },
                 PowerState::discharging, 80, true, {{}, {}, "AT+PIO20", {"AT+AAUT1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The three plans share one engine, and each starts from the records the previous one left, so
// their order matters. No dongle reply is delivered in between: planning alone moves these
// records.
TEST_F(CommandPlanningTest, PowerModeRecordFollowsThePlans)
{
    GlobalVoltaroState::shared().isPdSupply = true;
    engine->currentPdmoState = 1;
    engine->wasPausedWithPDMO1 = true;
    EXPECT_EQ(plan(PowerState::charging, 60, false).finalCommand, QStringLiteral("AT+PIO21"));
    EXPECT_TRUE(engine->needsForceResendPDMO2);
    EXPECT_FALSE(engine->wasPausedWithPDMO1.get());

    // A hold with PDMO1 on record would plan nothing, so the level is made unknown to get AT+PDMO1
    // as the final command.
    engine->currentPdmoState.reset();
    EXPECT_EQ(plan(PowerState::waitingForChange, 80, true).finalCommand, QStringLiteral("AT+PDMO1"));
    EXPECT_TRUE(engine->wasPausedWithPDMO1.get());

    // The cut ends the pause mark, yet PDMO1 stays on record as the current level.
    EXPECT_EQ(plan(PowerState::discharging, 80, true).finalCommand, QStringLiteral("AT+PIO20"));
    EXPECT_FALSE(engine->wasPausedWithPDMO1.get());
    EXPECT_EQ(engine->currentPdmoState, 1);
}

TEST_F(CommandPlanningTest, Pio20GraceCheckClearsTheExpectedDisconnect)
{
    plan(PowerState::discharging, 80, true);
    EXPECT_TRUE(engine->expectingDisconnectAfterPIO20);
    // Brackets the grace period: the flag stands at 1.9 s and is gone at 2.1 s. The checks for
    // true matter, because a flag that was never set would also read false at the end.
    advance(1.9);
    EXPECT_TRUE(engine->expectingDisconnectAfterPIO20);
    advance(0.2);
    EXPECT_FALSE(engine->expectingDisconnectAfterPIO20);
    EXPECT_TRUE(logged(QStringLiteral("PIO20 grace period expired")));

    // A buffered pause on a phone dongle expects no disconnect.
    editDevice([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = true; });
    engine->sliderMoved = true;
    plan(PowerState::discharging, 80, true);
    EXPECT_FALSE(engine->expectingDisconnectAfterPIO20);
}

TEST_F(CommandPlanningTest, NothingIsPlannedWhileTheHardwareLimiterRuns)
{
    EngineProcessState::shared().hardwareModeActive = true;
    // The same request plans AT+PIO20 for the plain dongle in the table, so the empty plan comes
    // from the hardware mode flag.
    EXPECT_TRUE(plan(PowerState::discharging, 80, true).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Hardware mode active - skipping all command generation for discharging")));
}

TEST_F(CommandPlanningTest, LaptopFailsafeIsArmedOnceForEachLevelAndTarget)
{
    editDevice([](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD6"); });
    engine->firmwareVersionThisConnection = 10;
    scheduler->estimate = 3600;
    driveScheduler();

    const QStringList armed {QStringLiteral("AT+TMON3600"), QStringLiteral("AT+PWMT1")};
    // The first plan at level 50 arms the pair with the scheduler's estimate of 3600 seconds; an
    // identical second plan leaves it out.
    EXPECT_EQ(plan(PowerState::charging, 50, false).failsafeCommands, armed);
    EXPECT_TRUE(plan(PowerState::charging, 50, false).failsafeCommands.isEmpty());

    // Level 51 makes the pair due again. The estimate of 70000 is above the largest value sent and
    // is cut to 65535.
    scheduler->estimate = 70000;
    EXPECT_EQ(plan(PowerState::charging, 51, false).failsafeCommands,
        (QStringList {QStringLiteral("AT+TMON65535"), QStringLiteral("AT+PWMT1")}));

    // Firmware 19 of the laptop model does not take it; the "ffd3" model does on any firmware.
    engine->firmwareVersionThisConnection = 19;
    // Level 70 was not planned before, so the empty list cannot come from the repeat rule. A
    // refused call does not count as arming either: the next one uses level 70 again and gets both
    // commands.
    EXPECT_TRUE(engine->generateFailsafeCommands(70, scheduler, ChargeActionOrigin::unknown).isEmpty());
    editDevice([](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD3"); });
    EXPECT_EQ(engine->generateFailsafeCommands(70, scheduler, ChargeActionOrigin::unknown).size(), 2);
    // Without a scheduler there is no estimate.
    EXPECT_TRUE(engine->generateFailsafeCommands(75, nullptr, ChargeActionOrigin::unknown).isEmpty());
}

TEST_F(CommandPlanningTest, ChargeDeadlineIsFormattedAndNotRepeatedWithinThirtySeconds)
{
    ble->deadlineSupported = true;
    ChargingSnapshot snapshot;
    snapshot.soc = 45;
    snapshot.chargeLimit = 80;

    engine->sendChargeDeadlineIfNeeded(snapshot, 3600);
    // Three fixed-width fields follow the command name: level 45 as 045, limit 80 as 080 and 3600
    // seconds as 03600.
    EXPECT_EQ(ble->deadlineCommands, QStringList {QStringLiteral("AT+LDLN04508003600")});
    advance(29);
    engine->sendChargeDeadlineIfNeeded(snapshot, 3600);
    EXPECT_EQ(ble->deadlineCommands.size(), 1);
    // Exactly 30 seconds after the first command the same level and limit may go out again. The
    // deadline of 100000 is cut to 65535, which also keeps the last field at five digits.
    advance(1);
    engine->sendChargeDeadlineIfNeeded(snapshot, 100000);
    EXPECT_EQ(ble->deadlineCommands.last(), QStringLiteral("AT+LDLN04508065535"));
    // A changed level is sent at once, with no time passed since the last command.
    snapshot.soc = 46;
    engine->sendChargeDeadlineIfNeeded(snapshot, 3500);
    EXPECT_EQ(ble->deadlineCommands.size(), 3);

    // A new link may repeat it at once.
    ble->generation = 2;
    engine->sendChargeDeadlineIfNeeded(snapshot, 3500);
    EXPECT_EQ(ble->deadlineCommands.size(), 4);

    // Nothing at or above the limit, without a deadline, or for a dongle that does not take it.
    snapshot.chargeLimit = 100;
    // None of these calls repeats the last level and limit, 46 and 80, so the thirty-second rule
    // cannot explain the silence. The fake link records a deadline command even when it reports no
    // support, so the unchanged count of 4 shows that none reached it.
    snapshot.soc = 100;
    engine->sendChargeDeadlineIfNeeded(snapshot, 60);
    snapshot.soc = 50;
    engine->sendChargeDeadlineIfNeeded(snapshot, std::nullopt);
    engine->sendChargeDeadlineIfNeeded(snapshot, 0);
    ble->deadlineSupported = false;
    engine->sendChargeDeadlineIfNeeded(snapshot, 60);
    EXPECT_EQ(ble->deadlineCommands.size(), 4);
}

} // namespace
} // namespace voltaro::test::core
