/*
 * Checks how readings become a verdict that a dongle powers this computer, first as a pure
 * decision over fixed values, then through a running checker fed with plug and battery changes. In
 * the checker tests the candidate is unreachable, so no link comes up by itself and the test
 * decides when each step happens. Posted notifications and direct calls on the checker take the
 * place of the radio, while the simulated power source supplies the host's state that each report
 * is judged against.
 */
#include "verify/power_flow_evidence.h"
#include "verify_test_fixture.h"

namespace voltaro::test {
namespace {

// Battery and adapter readings after the test phases -> whether power flowed from the dongle.
TEST(PowerFlowEvidenceTest, ReadingsDecideTheVerdict)
{
    const std::optional<AdapterContract> none;
    // Millivolts come first, then watts. A contract with no voltage is still a contract, so
    // adapter(std::nullopt, 30) takes a different path from none.
    auto adapter = [](std::optional<double> mv, std::optional<double> w = std::nullopt) {
        return std::optional<AdapterContract>(AdapterContract {mv, w});
    };
    // The rows fill these fields by position. phases and changes both accept plain integers, so
    // swapping them still compiles: "3, 1" means three phases and one change.
    struct Case {
        const char* what;
        int level;
        bool buffered;
        std::optional<AdapterContract> adapter;
        bool osCharging;
        int phases;
        std::size_t changes;
        bool proven;
    };
    // With an adapter voltage in buffered discharge, level and charging state must agree: 20000 mV
    // passes while charging and 5200 mV while not, even with 0 changes. Without an adapter
    // contract, charging and a recorded change are both needed. The full-battery exemption holds
    // at 99 but not at 98.
    const Case cases[] {
        {"full battery proves nothing and is accepted", 99, false, none, false, 0, 0, true},
        {"full battery in buffered discharge", 100, true, adapter(12000), false, 1, 0, true},
        {"three phases and a change", 98, false, none, false, 3, 1, true},
        {"three phases, no change", 98, false, adapter(20000, 65), true, 3, 0, false},
        {"a change but phases missing", 98, false, none, true, 2, 2, false},
        {"buffered, no adapter: charging with a change", 50, true, none, true, 3, 1, true},
        {"buffered, no adapter: not charging", 50, true, none, false, 3, 1, false},
        {"buffered, no adapter: no change", 50, true, none, true, 3, 0, false},
        {"buffered, adapter, phases missing", 50, true, adapter(20000), true, 2, 3, false},
        {"buffered, charging at full power", 50, true, adapter(20000), true, 3, 0, true},
        {"buffered, charging at 5 V", 50, true, adapter(5200), true, 3, 0, false},
        {"buffered, not charging at 5 V", 50, true, adapter(5200), false, 3, 0, true},
        {"buffered, not charging at full power", 50, true, adapter(12000), false, 3, 0, false},
        {"buffered, exactly 6000 mV fits neither level", 50, true, adapter(6000), true, 3, 0, false},
        {"buffered, exactly 4500 mV is the 5 V level", 50, true, adapter(4500), false, 3, 0, true},
        {"buffered, adapter without a voltage", 50, true, adapter(std::nullopt, 30), true, 3, 1, false},
    };
    for (const auto& c : cases) {
        PowerFlowEvidence evidence {c.level, c.buffered, c.adapter, c.osCharging, c.phases, c.changes};
        EXPECT_EQ(evidence.proven(), c.proven) << c.what;
    }
    // Watts decide here, not voltage: 20000 mV alone fails, 1.0 W still fails, and 1.1 W passes
    // with no voltage at all.
    EXPECT_FALSE(adapterShowsPower(none));
    EXPECT_FALSE(adapterShowsPower(adapter(20000)));
    EXPECT_FALSE(adapterShowsPower(adapter(20000, 1.0)));
    EXPECT_TRUE(adapterShowsPower(adapter(std::nullopt, 1.1)));
}

class DeviceCheckerEvidenceTest : public VerifyTest { };

TEST_F(DeviceCheckerEvidenceTest, HostUnpluggedWhileConnectingEndsTheRun)
{
    // Power is on before the checker starts, so switching it off later is a real change during the
    // connection attempt.
    power->setExternalPower(true);
    const QUuid id = addDongle(QStringLiteral("Slow"), -60);
    field->setUnreachable(id, true);
    auto checker = startChecker({id});
    advance(0.5);
    power->setExternalPower(false);
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Plug in to start scanning"));
    EXPECT_EQ(delegate->events, QStringList {QStringLiteral("noMoreDevices")});
}

TEST_F(DeviceCheckerEvidenceTest, HostPluggedInWhileConnectingAbandonsTheCandidate)
{
    const QUuid id = addDongle(QStringLiteral("Slow"), -60);
    field->setUnreachable(id, true);
    // Keeps the checker from being torn down if its list runs out, so its state can still be read
    // below.
    delegate->tearDownOnNoMore = false;
    auto checker = startChecker({id});
    advance(0.5);
    power->setExternalPower(true); // this candidate switched nothing: the charge comes from elsewhere
    EXPECT_TRUE(logged(QStringLiteral("Cancelling connection (battery changed during verification connect)")));
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Starting fresh scan..."));
    EXPECT_EQ(delegate->events, QStringList {QStringLiteral("timeout Slow")});
    // The "timeout" event came from abandoning the attempt at 0.5 s. The connection timer must be
    // cancelled too, or it would report the same candidate again during the 30 s wait.
    EXPECT_FALSE(checker->hasConnectionTimeout());
    EXPECT_FALSE(checker->lastKnownChargingState());
    advance(30);
    EXPECT_EQ(delegate->events.size(), 1); // the time-out that was pending is gone
}

// Each battery report is judged against the host's state now: it moves a phase on only in the
// direction that phase proves, and is recorded when the state differs from the last one seen.
TEST_F(DeviceCheckerEvidenceTest, BatteryReportsMoveOnlyThePhaseTheyProve)
{
    const QUuid id = addDongle(QStringLiteral("Plain"), -60);
    field->setUnreachable(id, true);
    auto checker = startChecker({id});
    advance(0.5);
    // Stands in for the link that an unreachable dongle never makes, and puts the checker into
    // phase 1.
    NotificationCenter::shared().post(
        Notifications::peripheralConnected, {}, std::shared_ptr<BlePeripheral>(field->peripheral(id)));
    ASSERT_EQ(checker->currentTestingPhase(), 1);

    power->setCharging(true);
    advance(0.5); // a fresh reading
    checker->handleBatteryStateChanged();
    EXPECT_EQ(checker->currentTestingPhase(), 2);
    checker->handleBatteryStateChanged(); // still charging: not what phase 2 waits for
    EXPECT_EQ(checker->currentTestingPhase(), 2);

    // Reported before charging stops, so that the drop is explained by the checker's own cut; a
    // change its switching cannot explain voids a test.
    checker->onMessageSent(QStringLiteral("AT+PWMT2")); // the sender wrote the cut
    power->setCharging(false);
    advance(0.5);
    checker->handleBatteryStateChanged();
    EXPECT_EQ(checker->currentTestingPhase(), 3);
    EXPECT_TRUE(checker->powerSequenceTracker().powerOffDetected);
    // Phase 3 waits for charging to return, so a repeated "not charging" report must not confirm.
    checker->handleBatteryStateChanged();
    EXPECT_TRUE(delegate->confirmed.empty());

    checker->onMessageSent(QStringLiteral("AT+PIO21"));
    power->setCharging(true);
    advance(0.5);
    checker->handleBatteryStateChanged();
    EXPECT_EQ(delegate->confirmed.size(), 1u);
    // Five direct reports leave three entries, because the second and fourth repeated the state
    // already seen.
    EXPECT_EQ(checker->batteryStateChangesDetected(), (std::vector<bool> {true, false, true}));
}

} // namespace
} // namespace voltaro::test
