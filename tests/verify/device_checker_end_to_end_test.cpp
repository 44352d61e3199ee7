#include "ble/dongle_identity.h"
#include "sysfs_laptop.h"
#include "verify_test_fixture.h"

namespace voltaro::test {
namespace {

class DeviceCheckerEndToEndTest : public VerifyTest {
protected:
    // What a scan hears: every dongle in range with its signal strength, in the order heard.
    std::vector<VoltaroDeviceScanResult> scan()
    {
        manager->centralManager->scanForPeripherals(DongleIdentity::dongleServiceUUIDs(), false);
        advance(1.5);
        manager->centralManager->stopScan();
        std::vector<VoltaroDeviceScanResult> found;
        for (std::size_t i = 0; i < manager->peripherals.size(); ++i) {
            const auto& p = manager->peripherals[i];
            found.push_back({p->identifier(), p->name(), manager->RSSIs[i], false, p});
        }
        return found;
    }

    void verify(std::vector<VoltaroDeviceScanResult> candidates)
    {
        delegate->tearDownOnConfirmation = true;
        delegate->checker = VoltaroDeviceChecker::create(
            std::move(candidates), false, delegate, QStringLiteral("MainEngineService: Verification Step"), true);
        delegate->checker->start();
    }
};

// Two dongles in range; the stronger one powers the neighbour's laptop and is tried first.
TEST_F(DeviceCheckerEndToEndTest, ConfirmsTheWeakerDongleThatPowersThisComputer)
{
    const QUuid neighbours = addDongle(QStringLiteral("Neighbour"), -45);
    const QUuid mine = addDongle(QStringLiteral("Mine"), -75);
    SimulatedHost* neighbourLaptop = field->attachHost(neighbours);
    powerThisComputer(mine);
    NotificationRecorder failed(Notifications::scannerDidFailTestForDevice);
    const auto candidates = scan();
    ASSERT_EQ(candidates.size(), 2u);

    verify(candidates);
    advance(120);

    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    EXPECT_FALSE(delegate->checker); // handed over and torn down
    ASSERT_EQ(failed.posts.size(), 1u);
    EXPECT_EQ(failed.posts[0].get<QUuid>(NotificationKeys::peripheralID), neighbours);

    // The neighbour's dongle was switched off for its test and is on again, the test cut's off-timer
    // cleared behind the output-on, its link dropped.
    EXPECT_TRUE(commands(neighbours).contains(QStringLiteral("AT+PWMT2")));
    EXPECT_EQ(commands(neighbours).mid(commands(neighbours).size() - 2),
        (QStringList {QStringLiteral("AT+PIO21"), QStringLiteral("AT+PWMT0")}));
    EXPECT_TRUE(field->dongle(neighbours)->outputOn());
    EXPECT_EQ(field->dongle(neighbours)->timerMode(), 0);
    EXPECT_TRUE(neighbourLaptop->reading().externalPowerConnected);
    EXPECT_EQ(field->peripheral(neighbours)->state(), BlePeripheralState::disconnected);

    // This computer's dongle stays linked for the control engine, its output on.
    EXPECT_EQ(field->peripheral(mine)->state(), BlePeripheralState::connected);
    EXPECT_TRUE(field->dongle(mine)->outputOn());
    EXPECT_TRUE(BatteryManager::shared().isCharging());
    EXPECT_EQ(statuses->texts.filter(QStringLiteral("Connecting to")),
        (QStringList {QStringLiteral("Connecting to Neighbour..."), QStringLiteral("Connecting to Mine...")}));
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Device verified successfully!"));
}

// A crowded desk: the strongest dongle never answers a connection request, the next one powers
// something else and browns out after switching off, and this computer's own dongle answers no
// command at all (its test needs no answers).
TEST_F(DeviceCheckerEndToEndTest, CrowdedDeskOfMisbehavingDongles)
{
    const QUuid unreachable = addDongle(QStringLiteral("Far"), -40);
    const QUuid flaky = addDongle(QStringLiteral("Flaky"), -50);
    const QUuid mine = addDongle(QStringLiteral("Mine"), -80);
    field->setUnreachable(unreachable, true);
    field->attachHost(flaky);
    field->dropLinkAfter(flaky, QStringLiteral("AT+PWMT2"));
    field->setSilent(mine, true);
    powerThisComputer(mine);

    verify({candidate(mine), candidate(flaky), candidate(unreachable)});
    advance(20.9); // its connection time-out at 20.5 s, the next candidate 0.5 s later
    EXPECT_EQ(delegate->checker->currentDevice()->uuid, unreachable);
    advance(0.1);
    EXPECT_EQ(delegate->checker->currentDevice()->uuid, flaky);
    advance(120);

    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    EXPECT_TRUE(field->dongle(flaky)->outputOn());
    EXPECT_EQ(commands(flaky).count(QStringLiteral("AT+PWMT2")), 2); // before and after its link came back
    EXPECT_TRUE(statuses->texts.contains(QStringLiteral("Connection lost, retrying...")));
    EXPECT_FALSE(commands(mine).contains(QStringLiteral("AT+LDLN0"))); // no capability answer, no release
    EXPECT_TRUE(field->dongle(mine)->outputOn());
}

// This laptop's charging flips by coincidence while a neighbour's dongle is under test: its adapter
// is pulled for a while during the neighbour's power test. A flip that the test's own switch of the
// output cannot explain voids the neighbour's test, which is run again and fails; this laptop's own
// dongle is confirmed once the adapter is back.
struct CoincidenceCase {
    const char* name;
    const char* unplugAfter; // the command whose write the unplug follows
    double unplugDelay; // seconds after that write
    double unpluggedFor;
    bool sleepsToo; // the computer sleeps for a minute while unplugged
};

class DeviceCheckerCoincidenceTest : public DeviceCheckerEndToEndTest,
                                     public ::testing::WithParamInterface<CoincidenceCase> { };

TEST_P(DeviceCheckerCoincidenceTest, NeighboursDongleIsNotConfirmedByAChangeOfAnotherCause)
{
    const CoincidenceCase& c = GetParam();
    const QUuid neighbours = addDongle(QStringLiteral("Neighbour"), -45);
    const QUuid mine = addDongle(QStringLiteral("Mine"), -75);
    field->attachHost(neighbours);
    SimulatedHost& laptop = powerThisComputer(mine);
    verify({candidate(neighbours), candidate(mine)});

    const QString trigger = QString::fromLatin1(c.unplugAfter);
    for (int i = 0; i < 400 && !commands(neighbours).contains(trigger); ++i)
        advance(0.05);
    ASSERT_TRUE(commands(neighbours).contains(trigger));
    advance(c.unplugDelay);
    laptop.unplugAdapter();
    if (c.sleepsToo)
        runtime().suspend(60);
    advance(c.unpluggedFor);
    laptop.plugAdapter();
    advance(180);

    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    EXPECT_TRUE(logged(QStringLiteral("Test voided (")));
    EXPECT_TRUE(field->dongle(neighbours)->outputOn());
    EXPECT_EQ(field->dongle(neighbours)->timerMode(), 0);
    EXPECT_TRUE(field->dongle(mine)->outputOn());
}

INSTANTIATE_TEST_SUITE_P(Coincidences, DeviceCheckerCoincidenceTest,
    ::testing::Values(
        // The adapter goes just before the cut reaches the neighbour's dongle and is back right
        // after the output-on.
        CoincidenceCase {"UnpluggedBeforeTheCutWentOut", "AT+VOLT5", 0.0, 3, false},
        // It goes a moment after the cut and comes back long after the output-on.
        CoincidenceCase {"UnpluggedAfterTheCutBackLate", "AT+PWMT2", 0.5, 60, false},
        // It goes after the cut, the computer sleeps, and it comes back right after the output-on.
        CoincidenceCase {"SleptWhileUnplugged", "AT+PWMT2", 0.5, 3, true}),
    [](const ::testing::TestParamInfo<CoincidenceCase>& info) { return std::string(info.param.name); });

// This laptop's own dongle on a laptop that takes its time to take power again: every output-on is
// answered 20 s late. The first late answer could be a coincidence and starts the test over; the
// same pace again is the dongle's own, and it is confirmed.
TEST_F(DeviceCheckerEndToEndTest, OwnDongleThatIsAnsweredLateEveryTimeIsStillConfirmed)
{
    const QUuid mine = addDongle(QStringLiteral("Mine"), -60);
    SimulatedHost& laptop = powerThisComputer(mine);
    verify({candidate(mine)});
    auto written = [&](const QString& command) { return commands(mine).count(command); };
    for (int cycle = 1; cycle <= 2; ++cycle) {
        for (int i = 0; i < 400 && written(QStringLiteral("AT+PDMO2")) < cycle; ++i)
            advance(0.05);
        ASSERT_EQ(written(QStringLiteral("AT+PDMO2")), cycle) << "cycle " << cycle;
        laptop.unplugAdapter(); // the output is off: the laptop sees no difference yet
        const auto before = written(QStringLiteral("AT+PIO21"));
        for (int i = 0; i < 100 && written(QStringLiteral("AT+PIO21")) == before; ++i)
            advance(0.05);
        advance(20);
        laptop.plugAdapter();
        advance(2);
    }
    advance(10);
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    EXPECT_TRUE(logged(QStringLiteral("the host answered late again")));
}

// This laptop's own dongle, its output off, is deaf to switching for the first seconds of the check
// (busy after a restart, a glitch) and then listens again. The unanswered output-on is written again,
// so the dongle is confirmed seconds after it listens, not failed after the whole first window.
TEST_F(DeviceCheckerEndToEndTest, OwnDongleThatIgnoredTheFirstOutputOnIsConfirmedOnceItListens)
{
    const QUuid mine = addDongle(QStringLiteral("Mine"), -60);
    powerThisComputer(mine, false);
    field->dongle(mine)->faults().ignoredCommands = {QStringLiteral("PIO2")};
    verify({candidate(mine)});
    advance(12);
    ASSERT_EQ(commands(mine).count(QStringLiteral("AT+PWMT2")), 0); // still in the first phase
    field->dongle(mine)->faults().ignoredCommands.clear();

    advance(12); // well inside the first phase's 40 s window
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    EXPECT_TRUE(field->dongle(mine)->outputOn());
}

// A nearly empty laptop and its own dongle, whose output-on after the test cut is lost: the cut's
// off-timer gives the power back within seconds, and no second cut comes before the laptop has
// charged. The dongle is still confirmed.
TEST_F(DeviceCheckerEndToEndTest, AtTheBatteryFloorALostOutputOnCostsSecondsAndTheCutIsNotRepeated)
{
    const QUuid mine = addDongle(QStringLiteral("Mine"), -60);
    SimulatedHost& laptop = powerThisComputer(mine, true, 3.0);
    laptop.start(); // its battery charges and drains as time goes
    verify({candidate(mine)});
    auto cuts = [&] { return commands(mine).count(QStringLiteral("AT+PWMT2")); };
    for (int i = 0; i < 400 && cuts() == 0; ++i)
        advance(0.05);
    ASSERT_EQ(cuts(), 1);
    EXPECT_TRUE(commands(mine).contains(QStringLiteral("AT+TMOF25"))) << commands(mine).join(' ').toStdString();
    field->dongle(mine)->faults().ignoredCommands = {QStringLiteral("PIO2")};

    std::vector<int> levelsAtCuts {laptop.reading().level};
    double secondsOffPower = 0;
    bool restoreLost = true;
    for (int i = 0; i < 6000 && delegate->confirmed.empty(); ++i) {
        const auto before = cuts();
        advance(0.1);
        if (cuts() > before)
            levelsAtCuts.push_back(laptop.reading().level);
        if (!laptop.reading().isCharging)
            secondsOffPower += 0.1;
        if (restoreLost && laptop.reading().isCharging) {
            field->dongle(mine)->faults().ignoredCommands.clear(); // the timer gave it back: the fault is over
            restoreLost = false;
        }
    }
    EXPECT_LE(secondsOffPower, 35.0) << "the lost output-on's off-timer, then a second cut of a few seconds";
    for (std::size_t i = 1; i < levelsAtCuts.size(); ++i)
        EXPECT_GT(levelsAtCuts[i], levelsAtCuts[i - 1]) << "cut " << i + 1 << " before the laptop charged";
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    EXPECT_TRUE(field->dongle(mine)->outputOn());
}

// The same dongle on the two kinds of Linux laptop: one whose USB-C supply reports the negotiated
// contract, one whose adapter only says "online". Where there are no adapter figures, the battery
// decides what the adapter voltage would have.
struct MachineCase {
    const char* name;
    SysfsLaptop::Kind kind;
    bool bufferedDischarge;
    bool outputOnAtStart;
    const char* verdict;
};

class DeviceCheckerOnLinuxLaptopsTest : public DeviceCheckerEndToEndTest,
                                        public ::testing::WithParamInterface<MachineCase> { };

TEST_P(DeviceCheckerOnLinuxLaptopsTest, DongleThatPowersTheLaptopIsConfirmed)
{
    const MachineCase& c = GetParam();
    SysfsLaptop laptop(c.kind, tempPath());
    context_.context().set<PowerSourceProvider>(laptop.source);
    SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.bufferedDischargeWhilePaused = c.bufferedDischarge; });
    const QUuid mine = addDongle(QStringLiteral("Mine"), -60);
    SimulatedHost* host = field->attachHost(mine);
    if (!c.outputOnAtStart)
        switchOutput(mine, false);
    laptop.follow(*host);
    ASSERT_EQ(BatteryManager::shared().isCharging(), c.outputOnAtStart);

    verify({candidate(mine)});
    advance(120);
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    EXPECT_TRUE(logged(QString::fromUtf8(c.verdict)));
    EXPECT_TRUE(field->dongle(mine)->outputOn());
}

INSTANTIATE_TEST_SUITE_P(Machines, DeviceCheckerOnLinuxLaptopsTest,
    ::testing::Values(MachineCase {"UsbCContract", SysfsLaptop::Kind::usbC, false, true,
                          "Phase 3 adapter verification confirmed (5.00 V, 15.0 W negotiated)"},
        MachineCase {"UsbCContractBuffered", SysfsLaptop::Kind::usbC, true, false,
            "Phase 3 adapter verification confirmed (20.00 V, 65.0 W negotiated)"},
        MachineCase {"AdapterOnlineOnly", SysfsLaptop::Kind::acOnly, false, true,
            "Phase 3: no adapter reading on this host - verifying with the OS battery state"},
        MachineCase {"AdapterOnlineOnlyBuffered", SysfsLaptop::Kind::acOnly, true, false,
            "(no adapter reading) - verifying with the standard power check"},
        MachineCase {"AdapterOnlineOnlyBufferedCharging", SysfsLaptop::Kind::acOnly, true, true,
            "External power without adapter figures - the battery state decides"}),
    [](const ::testing::TestParamInfo<MachineCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace voltaro::test
