#include "verify_test_fixture.h"

#include "common/charge_path_memory.h"

namespace voltaro::test {
namespace {

class DeviceCheckerPhasesTest : public VerifyTest {
protected:
    void setRecord(bool bufferedDischarge, std::int64_t powerDeliveryMode = 2, bool capable = false)
    {
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) {
            s.bufferedDischargeWhilePaused = bufferedDischarge;
            s.powerDeliveryMode = powerDeliveryMode;
            s.hasPowerDeliveryCapability = capable;
        });
    }
    QStringList phaseStatuses() const { return statuses->texts.filter(QStringLiteral("Phase ")); }
    const QStringList allPhases {QStringLiteral("Phase 1: Testing power ON..."),
        QStringLiteral("Phase 2: Testing power OFF..."), QStringLiteral("Phase 3: Final verification...")};
};

// The notebook dongle without buffered discharge: on, off by the 5 V hold and output switch, back
// on at the stored USB-PD level, proven by the adapter showing up again.
TEST_F(DeviceCheckerPhasesTest, UsbPdDongleSwitchesOnOffAndOnAndIsProvenByTheAdapter)
{
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    powerThisComputer(id, false);
    auto checker = startChecker({id});
    advance(60);
    EXPECT_EQ(commands(id),
        (QStringList {"AT+AAUT?", "AT+VOLT?", "AT+PDMO?", "AT+TMOF?", "AT+TMON?", "AT+PWMT?", "AT+AAUT0", "AT+CAPA?",
            "AT+PIO21", "AT+LDLN0", "AT+VOLT5", "AT+AAUT0", "AT+TMOF60", "AT+TMON65535", "AT+PWMT2", "AT+PDMO2",
            "AT+PIO21", "AT+PWMT0"}));
    EXPECT_EQ(phaseStatuses(), allPhases);
    EXPECT_TRUE(logged(QStringLiteral("VoltaroDeviceChecker: Physical connection confirmed with power flow")));
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {id});
    EXPECT_TRUE(checker->powerSequenceTracker().powerOffDetected);
    EXPECT_FALSE(checker->powerCutOutstanding());
    EXPECT_TRUE(field->dongle(id)->outputOn());
}

// With buffered discharge the dongle is stepped down to its 5 V level and up to full power; each
// step is proven by the adapter's voltage, the full level by two readings a second apart.
TEST_F(DeviceCheckerPhasesTest, BufferedDischargeStepsThroughTheUsbPdLevels)
{
    setRecord(true);
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    powerThisComputer(id, false);
    auto checker = startChecker({id});
    advance(2.7); // output on at 2.2 s; the host charges, but the adapter decides phase 1
    EXPECT_EQ(checker->currentTestingPhase(), 1);
    EXPECT_EQ(checker->batteryStateChangesDetected(), std::vector<bool> {true});
    EXPECT_EQ(checker->pdVoltageVerificationPhase(), 1);
    advance(60);
    EXPECT_EQ(commands(id),
        (QStringList {"AT+AAUT?", "AT+VOLT?", "AT+PDMO?", "AT+TMOF?", "AT+TMON?", "AT+PWMT?", "AT+AAUT0", "AT+CAPA?",
            "AT+PIO21", "AT+LDLN0", "AT+PDMO1", "AT+PDMO2"}));
    EXPECT_EQ(phaseStatuses(), allPhases);
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {id});
    EXPECT_TRUE(checker->powerSequenceTracker().powerOffDetected);
    EXPECT_FALSE(checker->bufferedProofUnavailable());
}

// A supply that only gives 5 V never shows full USB-PD power: buffered discharge is given up for
// this candidate and the standard switch test proves it instead.
TEST_F(DeviceCheckerPhasesTest, FullPowerThatNeverComesFallsBackToTheStandardTest)
{
    setRecord(true);
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    field->dongle(id)->setSupply(false, 5.0, 15.0);
    powerThisComputer(id, false);
    auto checker = startChecker({id});
    advance(40);
    EXPECT_EQ(checker->currentTestingPhase(), 1);
    advance(1.0); // the 40 s window counts from the output-on request
    EXPECT_TRUE(logged(QStringLiteral("🔎 DeviceChecker phase 1: Full PD unavailable after 40s (5.00 V, 15.0 W "
                                      "negotiated) - verifying with the standard power check")));
    EXPECT_TRUE(checker->bufferedProofUnavailable());
    advance(60);
    EXPECT_EQ(commands(id).mid(10),
        (QStringList {
            "AT+VOLT5", "AT+AAUT0", "AT+TMOF60", "AT+TMON65535", "AT+PWMT2", "AT+PDMO2", "AT+PIO21", "AT+PWMT0"}));
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {id});
}

TEST_F(DeviceCheckerPhasesTest, ChargingWindowIsLongerForTheNotebookDongleAtFullUsbPdLevel)
{
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    field->setSilent(id, true);
    auto checker = startChecker({id});
    advance(1.0);
    ASSERT_TRUE(checker->isPowerDeliveryDongle());
    struct Case {
        std::int64_t mode;
        bool expectingCharging;
        double window;
    };
    for (const Case& c : {Case {2, true, 40}, Case {3, true, 40}, Case {1, true, 15}, Case {2, false, 15}}) {
        setRecord(false, c.mode);
        EXPECT_EQ(checker->delayedStateTimeout(c.expectingCharging, 15), c.window) << c.mode;
    }
    SettingsStore::shared().setSettings({});
    EXPECT_EQ(checker->delayedStateTimeout(true, 15), 40); // no record counts as full level
}

// A phase whose host never reacts fails when its window runs out: the dongle it switched off is
// switched back on at once, its link dropped 0.6 s later, and the next candidate taken 0.5 s after.
TEST_F(DeviceCheckerPhasesTest, FailedPhaseRestoresTheOutputBeforeTheLinkGoes)
{
    const QUuid other = addDongle(QStringLiteral("Other"), -40);
    const QUuid mine = addDongle(QStringLiteral("Mine"), -70);
    powerThisComputer(mine);
    NotificationRecorder failed(Notifications::scannerDidFailTestForDevice);
    auto checker = startChecker({other, mine});
    advance(3.3);
    ASSERT_FALSE(field->dongle(other)->outputOn());
    ASSERT_EQ(checker->currentTestingPhase(), 2);

    // Linked at 0.6 s; the power-off check is made 0.5 s after the commands were queued and then
    // polls the host for 15 s.
    advance(12.7);
    ASSERT_TRUE(failed.posts.empty());
    advance(0.1);
    ASSERT_EQ(failed.posts.size(), 1u);
    EXPECT_EQ(failed.posts[0].get<QUuid>(NotificationKeys::peripheralID), other);
    EXPECT_TRUE(logged(QStringLiteral("🔎 DeviceChecker phase 2 FAIL after 15s of 15s — osCharging=true "
                                      "expected=false")));
    // What the test changed goes back, the output last: the 5 V hold, then the output.
    for (int i = 0; i < 20 && !field->dongle(other)->outputOn(); ++i)
        advance(0.05);
    EXPECT_EQ(commands(other).mid(commands(other).size() - 2), (QStringList {"AT+VOLT0", "AT+PIO21"}));
    EXPECT_TRUE(field->dongle(other)->outputOn());
    EXPECT_FALSE(field->dongle(other)->fiveVoltHold());
    EXPECT_EQ(field->peripheral(other)->state(), BlePeripheralState::connected);
    // Once the output-on is answered, the test cut's off-timer is cleared before the link goes.
    for (int i = 0; i < 20 && field->dongle(other)->timerMode() != 0; ++i)
        advance(0.05);
    EXPECT_EQ(commands(other).last(), QStringLiteral("AT+PWMT0"));
    EXPECT_TRUE(field->dongle(other)->outputOn());

    advance(0.5);
    EXPECT_EQ(field->peripheral(other)->state(), BlePeripheralState::connected);
    advance(0.1); // 0.6 s after the write, seen at most 0.05 s late
    EXPECT_EQ(field->peripheral(other)->state(), BlePeripheralState::disconnected);
    EXPECT_EQ(checker->currentDevice()->uuid, other);
    advance(0.5);
    EXPECT_EQ(checker->currentDevice()->uuid, mine);
    advance(60);
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    EXPECT_TRUE(field->dongle(other)->outputOn());
}

// A neighbour's dongle with a timer plan of its own (a charge window, an off-then-on plan) gets the
// plan back after the test, armed after the output-on, whichever way the dongle treats a running
// timer on an output command.
struct NeighbourPlan {
    QStringList plan;
    int mode;
    bool outputOnAfter;
    bool outputCommandEndsTimer;
};

void PrintTo(const NeighbourPlan& p, std::ostream* os)
{
    *os << p.plan.join(u' ').toStdString() << (p.outputCommandEndsTimer ? ", output command ends timer" : "");
}

class NeighbourTimerPlanTest : public DeviceCheckerPhasesTest, public ::testing::WithParamInterface<NeighbourPlan> { };

TEST_P(NeighbourTimerPlanTest, IsPutBackAfterTheTest)
{
    const NeighbourPlan p = GetParam();
    const QUuid other = QUuid::createUuid();
    SimulatedDongle::Config config;
    config.name = QStringLiteral("Other");
    config.outputCommandEndsTimer = p.outputCommandEndsTimer;
    SimulatedDongle& neighbour = field->add(other, -40, config);
    names[other] = config.name;
    neighbour.connect();
    for (const QString& command : p.plan)
        neighbour.write(command.toLatin1());
    neighbour.disconnect();
    commandsBefore[other] = field->commands(other).size();
    ASSERT_EQ(neighbour.timerMode(), p.mode);
    const QUuid mine = addDongle(QStringLiteral("Mine"), -70);
    powerThisComputer(mine);

    startChecker({other, mine});
    advance(60);
    ASSERT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    const QStringList sent = commands(other);
    EXPECT_TRUE(sent.contains(QStringLiteral("AT+TMOF60"))) << "the test cut was armed";
    EXPECT_EQ(sent.mid(sent.size() - p.plan.size()), p.plan) << sent.join(u' ').toStdString();
    EXPECT_EQ(neighbour.timerMode(), p.mode);
    EXPECT_EQ(neighbour.outputOn(), p.outputOnAfter);
    EXPECT_EQ(field->peripheral(other)->state(), BlePeripheralState::disconnected);
}

INSTANTIATE_TEST_SUITE_P(Plans, NeighbourTimerPlanTest,
    ::testing::Values(NeighbourPlan {{"AT+TMON7200", "AT+PWMT1"}, 1, true, false},
        NeighbourPlan {{"AT+TMON7200", "AT+PWMT1"}, 1, true, true},
        NeighbourPlan {{"AT+TMOF3600", "AT+TMON7200", "AT+PWMT2"}, 2, false, false},
        NeighbourPlan {{"AT+TMOF3600", "AT+TMON7200", "AT+PWMT2"}, 2, false, true}),
    [](const auto& info) {
        return (info.param.mode == 1 ? std::string("chargeWindow") : std::string("offThenOn"))
            + (info.param.outputCommandEndsTimer ? "_outputCommandEndsTimer" : "");
    });

// A failed dongle that answers nothing: its output-on goes out, but without the answer that shows
// the output on, the test cut's off-timer stays armed to switch the output on by itself; the link
// is let go all the same.
TEST_F(DeviceCheckerPhasesTest, FailedDongleThatNeverAnswersKeepsTheCutsOffTimer)
{
    const QUuid other = addDongle(QStringLiteral("Other"), -40);
    const QUuid mine = addDongle(QStringLiteral("Mine"), -70);
    field->attachHost(other);
    field->setSilent(other, true);
    powerThisComputer(mine);
    startChecker({other, mine});
    advance(120);

    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    EXPECT_TRUE(commands(other).contains(QStringLiteral("AT+PIO21")));
    EXPECT_FALSE(commands(other).contains(QStringLiteral("AT+PWMT0")));
    EXPECT_EQ(field->dongle(other)->timerMode(), 2);
    EXPECT_EQ(field->peripheral(other)->state(), BlePeripheralState::disconnected);
}

// A candidate whose services are not known yet counts as a plain dongle: its three phases are judged
// by the host's charging state alone, polled once a second or moved on by the battery events.
TEST_F(DeviceCheckerPhasesTest, PlainDongleIsJudgedByTheHostsChargingState)
{
    const QUuid id = addDongle(QStringLiteral("Plain"), -60);
    field->setUnreachable(id, true);
    auto checker = startChecker({id});
    advance(0.5);
    NotificationCenter::shared().post(
        Notifications::peripheralConnected, {}, std::shared_ptr<BlePeripheral>(field->peripheral(id)));
    ASSERT_EQ(checker->currentTestingPhase(), 1);
    EXPECT_FALSE(checker->isPowerDeliveryDongle());

    power->setCharging(true); // no battery event: the poll sees it
    advance(0.99);
    EXPECT_EQ(checker->currentTestingPhase(), 1);
    advance(0.01);
    EXPECT_EQ(checker->currentTestingPhase(), 2);
    checker->onMessageSent(QStringLiteral("AT+PWMT2")); // as the sender reports its writes
    power->setCharging(false);
    advance(1.0);
    EXPECT_EQ(checker->currentTestingPhase(), 3);
    EXPECT_TRUE(checker->powerSequenceTracker().powerOffDetected);

    checker->startTestingPhase(2);
    EXPECT_TRUE(logged(QStringLiteral("VoltaroDeviceChecker: Ignoring repeated phase 2")));
    checker->startTestingPhase(3);
    QStringList queued;
    for (const auto& entry : manager->messageSender->sendBuffer)
        queued << entry.text;
    // The bare output-off behind the arming goes only to a dongle that did not report its timer.
    EXPECT_EQ(queued,
        (QStringList {"AT+AAUT?", "AT+TMOF?", "AT+TMON?", "AT+PWMT?", "AT+AAUT0", "AT+PIO21", "AT+AAUT0", "AT+TMOF60",
            "AT+TMON65535", "AT+PWMT2", "AT+PIO20", "AT+PIO21"}));

    checker->onMessageSent(QStringLiteral("AT+PIO21"));
    power->setExternalPower(true); // a battery event: confirmed at once for a plain dongle
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {id});
    EXPECT_EQ(checker->batteryStateChangesDetected(), (std::vector<bool> {true, false, true}));
}

// Another dongle tested while the one last in charge is out of reach with its own timer plan armed:
// the power this computer lost may have gone by that plan, not by the candidate, so a computer still
// without any power moments after the candidate switched its output on moves on. Without such a plan
// the whole window is waited for.
class NeighbourWhileOurPlanMayRunTest : public DeviceCheckerPhasesTest, public ::testing::WithParamInterface<bool> { };

TEST_P(NeighbourWhileOurPlanMayRunTest, AComputerWithoutPowerMovesOnSoonOnlyWhileThePlanMayRun)
{
    const bool planMayRun = GetParam();
    const QUuid mine = addDongle(QStringLiteral("Mine"), -70);
    const QUuid other = addDongle(QStringLiteral("Other"), -40);
    field->setUnreachable(mine, true);
    field->attachHost(other);
    SettingsStruct record;
    record.deviceAddress = mine;
    SettingsStore::shared().setSettings({record});
    if (planMayRun)
        ChargePathMemory::recordTimerPlan(mine.toString(QUuid::WithoutBraces).toUpper());
    power->setExternalPower(false);
    startChecker({other});
    advance(25);
    EXPECT_EQ(delegate->events.contains(QStringLiteral("noMoreDevices")), planMayRun)
        << delegate->events.join(u' ').toStdString();
    advance(60);
    EXPECT_TRUE(delegate->events.contains(QStringLiteral("noMoreDevices")));
    EXPECT_TRUE(delegate->confirmed.empty());
    ChargePathMemory::forgetTimerPlan(QStringLiteral("end of test"));
}

INSTANTIATE_TEST_SUITE_P(LastDonglesPlan, NeighbourWhileOurPlanMayRunTest, ::testing::Bool());

TEST_F(DeviceCheckerPhasesTest, PhaseTwoOnAHostThatDoesNotChargeStartsOverWithPhaseOne)
{
    const QUuid id = addDongle(QStringLiteral("Plain"), -60);
    field->setUnreachable(id, true);
    auto checker = startChecker({id});
    advance(0.5);
    NotificationCenter::shared().post(
        Notifications::peripheralConnected, {}, std::shared_ptr<BlePeripheral>(field->peripheral(id)));
    ASSERT_EQ(checker->currentTestingPhase(), 1);
    checker->startTestingPhase(1);
    EXPECT_TRUE(logged(QStringLiteral("VoltaroDeviceChecker: Ignoring repeated phase 1")));

    checker->startTestingPhase(2);
    EXPECT_TRUE(logged(QStringLiteral("VoltaroDeviceChecker: Phase 2 - Not charging; restart from power ON")));
    EXPECT_EQ(checker->currentTestingPhase(), 1);
    QStringList queued;
    for (const auto& entry : manager->messageSender->sendBuffer)
        queued << entry.text;
    EXPECT_EQ(queued,
        (QStringList {"AT+AAUT?", "AT+TMOF?", "AT+TMON?", "AT+PWMT?", "AT+AAUT0", "AT+PIO21",
            "AT+PIO21"})); // nothing switched off

    checker->startTestingPhase(7);
    EXPECT_TRUE(logged(QStringLiteral("VoltaroDeviceChecker: Invalid phase 7")));
}

} // namespace
} // namespace voltaro::test
