/*
 * Checks what the desktop charging card shows for a laptop dongle and when its data stops
 * counting. The tests feed power samples and fleet or output reports into the engine, then read
 * back the presentation, the stored sample or the status text. Samples lose their value with time
 * and fleet reports with a change of link, so the tests move the clock or raise the link
 * generation between two otherwise equal questions. The state stays in the engine within a test,
 * which makes the order of the calls matter.
 */
#include "engine/power_delivery/desktop_charging_card.h"
#include "engine/services/fleet_credentials.h"
#include "power_delivery_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

using Presentation = DesktopChargingCardState::Presentation;

// The device ID has to equal the fleetStopDeviceID that the fleet-stop test writes into the
// record, so change both together.
class LinkedFleet : public FleetCredentials {
public:
    std::optional<QString> linkedDeviceID() override { return QStringLiteral("fleet-7"); }
    std::optional<QString> linkedDeviceKey() override { return QStringLiteral("key"); }
};

class ChargingCardTest : public PowerDeliveryTest {
public:
    ChargingCardTest()
    {
        makeLaptopDongle();
        runningEngine();
        engine->lastDesiredChargingState.set(true);
        // The host battery must not report charging at the start, as that would replace the watts
        // on the card with the plain charging state.
        battery->hostBatteryCharging = false;
    }
    // The value goes in as text, the form updateDesktopChargingCard() takes.
    void stat(double watts) { commands->updateDesktopChargingCard(*engine, QString::number(watts)); }
    // False both for a sample below the limits and for no sample at all.
    bool material() const
    {
        return engine->desktopChargingCardState.sample && engine->desktopChargingCardState.sample->material;
    }
};

// Real power starts at 5 W and stays down to 3 W while fresh samples of the same dongle follow.
TEST_F(ChargingCardTest, MaterialPowerHysteresis)
{
    struct Step {
        // Seconds that pass before the sample arrives, not after it.
        double gap;
        double watts;
        bool material;
    };
    for (const Step& s : {
             // The steps share one engine, so each result depends on the one before. 4.0 W occurs
             // three times: it keeps the power on after 6.0 W, does not switch it on after 2.9 W,
             // and does not keep it on after the 10 s gap.
             Step {0, 6.0, true}, Step {3, 4.0, true}, Step {3, 3.1, true}, Step {3, 2.9, false}, Step {3, 4.0, false},
             Step {3, 6.0, true}, Step {10, 4.0, false}, // after a stale gap 5 W again
         }) {
        advance(s.gap);
        stat(s.watts);
        EXPECT_EQ(material(), s.material) << s.watts << " W after " << s.gap << " s";
    }
}

TEST_F(ChargingCardTest, PresentationOfTheChargingState)
{
    stat(18.4);
    // 18.4 W is shown as whole watts.
    EXPECT_EQ(DesktopChargingCard::desktopChargingPresentation(*engine, PowerState::charging),
        Presentation::poweringHost(18));
    // The sample is unchanged, so this shows that a charging host battery wins over the measured
    // watts.
    battery->hostBatteryCharging = true;
    EXPECT_EQ(DesktopChargingCard::desktopChargingPresentation(*engine, PowerState::charging),
        Presentation::of(Presentation::Kind::charging));
    // Back to false, so that the following result comes from the age of the sample alone.
    battery->hostBatteryCharging = false;
    advance(10);
    EXPECT_EQ(DesktopChargingCard::desktopChargingPresentation(*engine, PowerState::charging),
        Presentation::of(Presentation::Kind::waiting))
        << "a stale sample is not shown";
    battery->level = -1;
    EXPECT_EQ(DesktopChargingCard::desktopChargingPresentation(*engine, PowerState::charging),
        Presentation::of(Presentation::Kind::batteryUnavailable));
}

TEST_F(ChargingCardTest, BufferedDischargeNeedsLowPowerOnThisLinkAndNoOutputOff)
{
    editDevice([](SettingsStruct& r) { r.bufferedDischargeWhilePaused = true; });
    // Asks the engine anew on each call, so every check below sees the reports made just before
    // it.
    const auto waiting
        = [&] { return DesktopChargingCard::desktopChargingPresentation(*engine, PowerState::waitingForChange).kind; };
    EXPECT_EQ(waiting(), Presentation::Kind::inactive) << "no low-power report yet";
    commands->noteFleetLowPowerReport(*engine, 1);
    commands->noteOutputGateReport(*engine, true);
    EXPECT_EQ(waiting(), Presentation::Kind::bufferedDischarge);
    // The low-power report still stands, so the closed output alone ends the buffered discharge.
    commands->noteOutputGateReport(*engine, false);
    EXPECT_EQ(waiting(), Presentation::Kind::inactive);
    // Restores the state that gave bufferedDischarge, leaving the new link as the only reason for
    // the last result.
    commands->noteOutputGateReport(*engine, true);
    link->generation = 2; // reports of the old link count as absent
    EXPECT_EQ(waiting(), Presentation::Kind::inactive);
}

TEST_F(ChargingCardTest, FleetPowerSampleIsOfThisLinkAndFresh)
{
    commands->recordFleetPowerSample(*engine, QStringLiteral("2.00/20.00"));
    // An assertion that stops the test, because the next line dereferences the sample.
    ASSERT_TRUE(DesktopChargingCard::currentFleetPowerSample(*engine, Clock::now()));
    // The reply holds two factors: 2.00 times 20.00 gives 40 W.
    EXPECT_DOUBLE_EQ(DesktopChargingCard::currentFleetPowerSample(*engine, Clock::now())->watts, 40.0);
    commands->recordFleetPowerSample(*engine, QStringLiteral("garbage"));
    EXPECT_TRUE(DesktopChargingCard::currentFleetPowerSample(*engine, Clock::now()))
        << "an unreadable reply changes nothing";
    // Only the time in the question moves, not the clock, so the sample is still fresh at the
    // present time when the link changes next.
    EXPECT_FALSE(DesktopChargingCard::currentFleetPowerSample(*engine, Clock::now().addingTimeInterval(9)));
    link->generation = 2;
    EXPECT_FALSE(DesktopChargingCard::currentFleetPowerSample(*engine, Clock::now()));
}

TEST_F(ChargingCardTest, FleetStopTextIsConfirmedOnceAndLeavesForTheRegularText)
{
    AppContext::current().set<FleetCredentials>(std::make_shared<LinkedFleet>());
    // The record describes a stop by the linked fleet device: limit 0, the same device ID, and the
    // address of the connected dongle.
    editDevice([this](SettingsStruct& r) {
        r.chargeLimit = 0;
        r.fleetStopDeviceID = QStringLiteral("fleet-7");
        r.deviceAddress = link->identifier;
    });
    engine->updateUserInterface(PowerState::discharging, 0);
    EXPECT_EQ(statusText(), QStringLiteral("Stopping charging via Fleet\nWaiting for the charging pause"));
    // The output reported as off is what turns the waiting text into the confirmed one.
    commands->noteOutputGateReport(*engine, false);
    EXPECT_EQ(statusText(), QStringLiteral("Charging stopped by Fleet"));
    // Refreshing and reporting again must not add a second fleetStopConfirmed trigger.
    engine->refreshFleetStopStatusIfNeeded();
    commands->noteOutputGateReport(*engine, false);
    EXPECT_EQ(fleet->triggers, (QStringList {"fleetStopConfirmed"}));

    editDevice([](SettingsStruct& r) {
        r.chargeLimit = 80;
        r.fleetStopDeviceID.reset();
    });
    // With the fleet stop gone from the record, the regular text is built from this state and
    // reason, so both are set before the refresh.
    engine->currentPowerState = PowerState::discharging;
    engine->lastPowerChangeReason.set(ControlEngine::PowerChangeReason::manualUserAction);
    engine->refreshFleetStopStatusIfNeeded();
    ASSERT_TRUE(statusText());
    EXPECT_TRUE(statusText()->startsWith(QStringLiteral("Paused\nManual")));
}

TEST_F(ChargingCardTest, ResetClearsOnlyTheSampleUnlessFull)
{
    stat(10);
    engine->lastDesktopChargingStatusState = PowerState::charging;
    // The partial reset drops the sample but keeps the last shown state; only the full one below
    // clears that as well.
    engine->resetDesktopChargingCardState(false);
    EXPECT_FALSE(engine->desktopChargingCardState.sample);
    EXPECT_EQ(engine->lastDesktopChargingStatusState, PowerState::charging);
    engine->resetDesktopChargingCardState(true);
    EXPECT_FALSE(engine->lastDesktopChargingStatusState);
    EXPECT_EQ(statusText(), QString());
}

} // namespace
} // namespace voltaro::test::core
