// A day of charging against the simulated dongle and laptop, in virtual time: the engine's charge
// decisions become started and stopped events with the statistics of each period, and the history
// is there again after a restart.
#include "engine/commands/dongle_command.h"
#include "engine/services/charge_session_sampler.h"
#include "history/charge_event_store.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class ChargeHistoryEndToEndTest : public test::AppWorldTest { };

TEST_F(ChargeHistoryEndToEndTest, ADayOfChargingLeavesItsEventsAndStatisticsAndSurvivesARestart)
{
    const Date began = Clock::now();
    std::vector<RecordedChargeEvent> before;
    ChargeSessionAccumulator openBefore;
    startApplication({.startLevel = 50, .chargeLimit = 80, .allowedChargeDrop = 3, .loadWatts = 15});
    for (int minute = 0; minute < 24 * 60; ++minute)
        advance(60);
    ChargeEventStore& store = AppContext::current().require<ChargeEventStore>();
    before = store.recordedEvents();
    openBefore = store.loadAccumulator();
    quit();

    // Charged from 50 % to the limit, then held between 77 % and 80 % by cutting and restoring power.
    ASSERT_GE(before.size(), 4u) << "expected several charge cycles in a day";
    EXPECT_EQ(before.front().event.kind, ChargeEventKind::chargingStarted);
    EXPECT_NEAR(static_cast<double>(before.front().event.batteryLevel), 50, 1);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const ChargeEvent& e = before[i].event;
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(before[i].serial, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(e.kind, i % 2 ? ChargeEventKind::chargingStopped : ChargeEventKind::chargingStarted);
        EXPECT_EQ(e.target, 80);
        EXPECT_GE(e.date, began);
        if (e.kind == ChargeEventKind::chargingStopped) {
            EXPECT_GE(e.batteryLevel, 79);
            // The charging period it closes: telemetry of a dongle passing power.
            ASSERT_TRUE(e.session);
            EXPECT_GT(e.session->samples, 10);
            ASSERT_TRUE(e.session->avgVolts);
            EXPECT_GT(*e.session->avgVolts, 4.5);
            EXPECT_GT(e.session->avgAmps.value_or(0), 0.1);
        } else if (i > 0) {
            EXPECT_LE(e.batteryLevel, 78);
            ASSERT_TRUE(e.session) << "the discharging period before it was sampled too";
            EXPECT_GT(e.session->samples, 1);
        }
    }
    EXPECT_GT(openBefore.samples, 0) << "the open period keeps gathering";

    graph(); // the next start, on the same files
    ChargeEventStore& reopened = AppContext::current().require<ChargeEventStore>();
    EXPECT_EQ(reopened.recordedEvents(), before);
    EXPECT_EQ(reopened.loadAccumulator(), openBefore);
}

} // namespace
