#include "engine/events/engine_event_handlers.h"
#include "engine/power_delivery/power_outcome_watch.h"
#include "engine/supervision/pd_ramp_sequence.h"
#include "power_delivery_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

class OutcomeWatchTest : public PowerDeliveryTest {
public:
    OutcomeWatchTest() { runningEngine(); }
    int checkResults(bool success) const
    {
        int n = 0;
        for (const auto& p : analytics->named(QStringLiteral("voltage_check_result")))
            n += std::get<bool>(p.at(QStringLiteral("success"))) == success ? 1 : 0;
        return n;
    }
};

TEST_F(OutcomeWatchTest, PassRulesPerCommand)
{
    struct Case {
        PowerCmd command;
        bool bdm;
        double watts, volts;
        bool met;
    };
    for (const Case& c : {
             Case {PowerCmd::pdmo2, false, 9.0, 6.5, true},
             Case {PowerCmd::pdmo2, false, 10.5, 5.0, true},
             Case {PowerCmd::pdmo2, false, 10.0, 6.0, false},
             Case {PowerCmd::pdmo1, true, 1.0, 4.5, true},
             Case {PowerCmd::pdmo1, true, 0.9, 5.0, false},
             Case {PowerCmd::pdmo1, true, 30.0, 6.0, false},
             Case {PowerCmd::pdmo1, false, 4.0, 5.0, false},
             Case {PowerCmd::pdmo1, false, 4.1, 20.0, true},
             Case {PowerCmd::pio21, false, 0.0, 20.0, false},
             Case {PowerCmd::pio21, false, 0.1, 5.0, true},
         }) {
        engine->currentBdmEnabled = c.bdm;
        engine->watts.set(c.watts);
        engine->volts.set(c.volts);
        EXPECT_EQ(PowerOutcomeWatch::validate(*engine, c.command), c.met)
            << powerCmdName(c.command).toStdString() << " bdm " << c.bdm << " " << c.watts << " W " << c.volts << " V";
    }
}

// Readings come once per heartbeat: a healthy link on a slow heartbeat passes, a missing or stale
// reading fails whatever it says.
TEST_F(OutcomeWatchTest, FreshnessFollowsTheHeartbeatInterval)
{
    struct Case {
        std::optional<double> heartbeat;
        std::optional<double> readingAge; // seconds before the end of the window; none: never
        bool passes;
    };
    for (const Case& c : {
             Case {30.0, 25.0, true}, // one heartbeat of 30 s ago: fresh
             Case {30.0, 40.0, false},
             Case {std::nullopt, 5.0, true}, // no heartbeat timer: 3 s expected, fresh below 9 s
             Case {std::nullopt, 9.5, false},
             Case {10.0, std::nullopt, false},
         }) {
        heartbeat->interval = c.heartbeat;
        engine->voltageReconnectInProgress = true; // failures go no further than the verdict here
        PowerOutcomeWatch::start(*engine, PowerCmd::pio21);
        advance(PowerOutcomeWatch::kWindow - 0.5);
        engine->watts.set(30.0);
        engine->volts.set(20.0);
        engine->lastVoltsUpdateAt.reset();
        if (c.readingAge)
            engine->lastVoltsUpdateAt = Clock::now().addingTimeInterval(0.5 - *c.readingAge);
        advance(0.5);
        EXPECT_FALSE(engine->isVoltageMonitoringActive);
        EXPECT_EQ(checkResults(true), c.passes ? 1 : 0)
            << "heartbeat " << c.heartbeat.value_or(0) << " age " << c.readingAge.value_or(-1);
        analytics->events.clear();
    }
}

TEST_F(OutcomeWatchTest, ConfirmationResetsCountersAndEndsTheWatch)
{
    engine->pdmo2RetryCount = 2;
    engine->powerValidationRetryCount = 2;
    PowerOutcomeWatch::start(*engine, PowerCmd::pdmo2);
    EXPECT_TRUE(engine->isVoltageMonitoringActive);
    advance(19.0);
    reading(45.0, 20.0);
    advance(1.0);
    EXPECT_FALSE(engine->isVoltageMonitoringActive);
    EXPECT_EQ(engine->pdmo2RetryCount, 0);
    EXPECT_EQ(engine->powerValidationRetryCount, 0);
    EXPECT_EQ(checkResults(true), 1);
}

TEST_F(OutcomeWatchTest, ArmingReplacesTheWatchAndStandsBackForARamp)
{
    PowerOutcomeWatch::start(*engine, PowerCmd::pio20);
    PowerOutcomeWatch::start(*engine, PowerCmd::pio21);
    EXPECT_TRUE(printed("Cancelling existing PIO20 monitoring to start PIO21 monitoring (expectations changed)"));
    EXPECT_EQ(engine->currentMonitoringCommand, PowerCmd::pio21);
    EXPECT_DOUBLE_EQ(engine->voltageMonitoringTimer->timeInterval(), 15.0);
    PowerOutcomeWatch::stop(*engine);

    engine->desktopPDRamp = std::make_shared<PDRampSequence>(0.0, false);
    PowerOutcomeWatch::start(*engine, PowerCmd::pdmo2);
    EXPECT_FALSE(engine->isVoltageMonitoringActive);
    engine->desktopPDRamp.reset();
}

// The battery handler judges a watched pause on the reading that flipped, without waiting out the
// window: a reading that arrives late cannot turn a good pause into a failure.
TEST_F(OutcomeWatchTest, TheBatteryHandlerConfirmsAPauseEarly)
{
    AppContext::current().set<SystemEventHandlers>(std::make_shared<EngineEventHandlers>());
    engine->powerValidationRetryCount = 2;
    engine->lastKnownChargingState = true;
    battery->charging = true;
    battery->externalPower = true;
    reading(30.0, 20.0);
    PowerOutcomeWatch::start(*engine, PowerCmd::pio20);
    analytics->events.clear();

    battery->charging = false;
    reading(0.0, 5.0);
    advance(1);
    engine->batteryStateDidChange(Notification {Notifications::updateBatteryState, {}, {}});
    EXPECT_FALSE(engine->isVoltageMonitoringActive) << "the flip to not charging confirms the pause";
    EXPECT_EQ(engine->powerValidationRetryCount, 2);
    EXPECT_TRUE(analytics->named(QStringLiteral("voltage_check_result")).empty());
}

// After a PDMO2 fallback on the laptop dongle, a basic path that delivers little while the laptop
// still has external power keeps the link instead of tearing it down.
TEST_F(OutcomeWatchTest, BasicFallbackOnLaptopKeepsControlWhileOnExternalPower)
{
    makeLaptopDongle();
    engine->pdmo2SessionFailedFallback = true;
    battery->externalPower = true;
    PowerOutcomeWatch::start(*engine, PowerCmd::pio21);
    advance(14.0);
    reading(0.0, 5.0);
    advance(1.0);
    EXPECT_TRUE(logged("Basic fallback delivered little or no power"));
    EXPECT_FALSE(engine->voltageReconnectInProgress);
    EXPECT_EQ(engine->powerValidationRetryCount, 0);
}

TEST_F(OutcomeWatchTest, SliderFlagClearsFiveSecondsAfterTheLastCall)
{
    PowerOutcomeWatch::setSliderMovedFlag(*engine);
    advance(3.0);
    PowerOutcomeWatch::setSliderMovedFlag(*engine);
    advance(4.9);
    EXPECT_TRUE(engine->sliderMoved.get());
    advance(0.2);
    EXPECT_FALSE(engine->sliderMoved.get());
}

} // namespace
} // namespace voltaro::test::core
