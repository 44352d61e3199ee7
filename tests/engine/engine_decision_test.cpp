/*
 * Checks how the engine turns battery level, limits and context into a power state, and how the
 * active limit itself is worked out. One parameterized test copies a table row into the device
 * settings, the engine, the battery and, where asked for, the scheduler, then passes a snapshot to
 * the decision and compares state and reason. Separate tests cover the active limit, a bad device
 * index and the text form of action origins.
 */
#include "engine_core_fixture.h"

namespace voltaro::test::core {
namespace {

using Phase = EngineScheduler::SchedulerPhase;
using Reason = ControlEngine::PowerChangeReason;

// Defaults let a row name just what differs. Designated initializers must follow declaration
// order, so moving a member can stop rows from compiling.
struct DecisionCase {
    const char* name;
    int soc;
    bool charging;
    // With the default limit and drop, charging stops at 80 and an idle battery starts again below
    // 80 - 5 = 75: a level of 75 stays off, 74 starts.
    int limit = 80;
    // A drop of 0 starts charging one percent under the limit (79 starts, 80 does not). With limit
    // 30 and drop 40 even 0 percent stays off.
    int drop = 5;
    // Makes the stop at the limit expect waitingForChange, except after a slider move or in the
    // laptop row on the magnetic connector.
    bool buffered = false;
    bool sliderMoved = false;
    // Scheduler, when present.
    bool withScheduler = false;
    // Active and pending are separate: the pending row leaves active false and expects discharging
    // even at 10 percent.
    bool schedulerActive = false;
    bool schedulerPending = false;
    Phase phase = Phase::inactive;
    // The limit in both base phases. With base 50 and drop 3 an idle battery charges at 47 and
    // holds at 48, so the start level 50 - 3 is included; under the standard rule the equal level
    // stays off.
    int base = 0;
    // The base rows set this to 90 as well, so using the wrong level would show: the stop expected
    // at 50 percent would not happen.
    int topup = 0;
    bool micro = false;
    // Laptop dongle.
    bool laptop = false;
    // The two buffered laptop rows at 80 percent differ in this as well as in the port.
    bool lastDesiredCharging = false;
    // At 77 percent, inside the 75 to 80 window, a laptop host that reports charging continues to
    // the limit. With this flag set the same report does not count and charging waits for the
    // start threshold.
    bool intentionallyPaused = false;
    std::optional<bool> hostReportsCharging = std::nullopt;
    HostPowerPort port = HostPowerPort::usbC;
    // Expected.
    PowerState expected = PowerState::charging;
    // The check for an untouched reason relies on a new engine starting out with unknown.
    Reason reason = Reason::unknown; // unknown: left untouched
};

class DecisionTest : public EngineCoreTest, public ::testing::WithParamInterface<DecisionCase> { };

TEST_P(DecisionTest, DecidesWithHysteresisAroundTheActiveLimit)
{
    const DecisionCase& c = GetParam();
    // Limit and drop go into the device record as well as the snapshot below, so the two agree
    // whichever one the decision reads.
    editDevice([&](SettingsStruct& s) {
        s.chargeLimit = c.limit;
        s.allowedChargeDrop = c.drop;
        s.bufferedDischargeWhilePaused = c.buffered;
        // The device type alone tells the engine that it serves a laptop dongle; the row's laptop
        // flag has no other effect.
        s.deviceType = c.laptop ? QStringLiteral("FFD6") : QStringLiteral("FFD0");
    });
    makeEngine();
    if (c.withScheduler) {
        // Rows without a scheduler skip this block, yet their snapshot still has scheduling
        // enabled, so they also show that an idle scheduler leaves the standard rule in force.
        scheduler->active = c.schedulerActive;
        scheduler->pending = c.schedulerPending;
        scheduler->phase = c.phase;
        scheduler->base = c.base;
        scheduler->topup = c.topup;
        scheduler->micro = c.micro;
        driveScheduler();
    }
    engine->sliderMoved = c.sliderMoved;
    engine->lastDesiredChargingState = c.lastDesiredCharging;
    engine->chargingIntentionallyPaused = c.intentionallyPaused;
    battery->hostBatteryCharging = c.hostReportsCharging;
    battery->port = c.port;

    ChargingSnapshot snapshot;
    snapshot.soc = c.soc;
    snapshot.isCharging = c.charging;
    snapshot.chargeLimit = c.limit;
    snapshot.allowedChargeDrop = c.drop;
    snapshot.chargingSchedulerEnabled = true;

    // Has to run before the next check, because the decision is what records the reason.
    EXPECT_EQ(engine->determineDesiredChargingState(snapshot), c.expected);
    EXPECT_EQ(engine->lastPowerChangeReason.get(), c.reason);
}

// Many rows come in pairs on either side of a boundary, such as 79 and 80 for the stop or 74 and
// 75 for the start. The lambda at the end makes each row's name part of the test name, so names
// must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, DecisionTest,
    ::testing::Values(
        // D: standard hysteresis.
        DecisionCase {
            .name = "ChargingBelowLimitContinues", .soc = 79, .charging = true, .expected = PowerState::charging},
        DecisionCase {.name = "ChargingAtLimitStops",
            .soc = 80,
            .charging = true,
            .expected = PowerState::discharging,
            .reason = Reason::targetSocReached},
        DecisionCase {
            .name = "IdleAtStartThresholdStaysOff", .soc = 75, .charging = false, .expected = PowerState::discharging},
        DecisionCase {
            .name = "IdleBelowStartThresholdStarts", .soc = 74, .charging = false, .expected = PowerState::charging},
        DecisionCase {.name = "DropZeroStartsOneBelow",
            .soc = 79,
            .charging = false,
            .drop = 0,
            .expected = PowerState::charging},
        DecisionCase {.name = "DropZeroStaysOffAtLimit",
            .soc = 80,
            .charging = false,
            .drop = 0,
            .expected = PowerState::discharging},
        DecisionCase {.name = "DropAsLargeAsLimitNeverStarts",
            .soc = 0,
            .charging = false,
            .limit = 30,
            .drop = 40,
            .expected = PowerState::discharging},
        DecisionCase {.name = "UnknownLevelStarts", .soc = -1, .charging = false, .expected = PowerState::charging},
        DecisionCase {.name = "BufferedStopHolds",
            .soc = 80,
            .charging = true,
            .buffered = true,
            .expected = PowerState::waitingForChange,
            .reason = Reason::targetSocReached},
        DecisionCase {.name = "BufferedStopAfterSliderMoveCuts",
            .soc = 80,
            .charging = true,
            .buffered = true,
            .sliderMoved = true,
            .expected = PowerState::discharging,
            .reason = Reason::targetSocReached},
        // A: pending schedule.
        DecisionCase {.name = "PendingScheduleDischargesAtAnyLevel",
            .soc = 10,
            .charging = false,
            .withScheduler = true,
            .schedulerPending = true,
            .expected = PowerState::discharging,
            .reason = Reason::schedulerTriggered},
        // B/E: active schedule, base-level maintenance (base 50, drop 3).
        DecisionCase {.name = "BaseLevelBelowThresholdCharges",
            .soc = 47,
            .charging = false,
            .drop = 3,
            .withScheduler = true,
            .schedulerActive = true,
            .phase = Phase::maintainAtBase,
            .base = 50,
            .topup = 90,
            .expected = PowerState::charging,
            .reason = Reason::schedulerBaseLevel},
        DecisionCase {.name = "BaseLevelAboveThresholdHolds",
            .soc = 48,
            .charging = false,
            .drop = 3,
            .withScheduler = true,
            .schedulerActive = true,
            .phase = Phase::maintainAtBase,
            .base = 50,
            .topup = 90,
            .expected = PowerState::discharging,
            .reason = Reason::schedulerBaseLevelMaintained},
        DecisionCase {.name = "BaseLevelMicroChargingBelow",
            .soc = 47,
            .charging = false,
            .drop = 3,
            .withScheduler = true,
            .schedulerActive = true,
            .phase = Phase::maintainAtBase,
            .base = 50,
            .topup = 90,
            .micro = true,
            .expected = PowerState::charging,
            .reason = Reason::schedulerMicroCharging},
        DecisionCase {.name = "BaseLevelMicroChargingAbove",
            .soc = 48,
            .charging = false,
            .drop = 3,
            .withScheduler = true,
            .schedulerActive = true,
            .phase = Phase::maintainAtBase,
            .base = 50,
            .topup = 90,
            .micro = true,
            .expected = PowerState::charging,
            .reason = Reason::schedulerMicroCharging},
        DecisionCase {.name = "BaseLevelChargingContinues",
            .soc = 49,
            .charging = true,
            .drop = 3,
            .withScheduler = true,
            .schedulerActive = true,
            .phase = Phase::chargeToBase,
            .base = 50,
            .topup = 90,
            .expected = PowerState::charging,
            .reason = Reason::schedulerBaseLevel},
        DecisionCase {.name = "BaseLevelReachedWhileCharging",
            .soc = 50,
            .charging = true,
            .drop = 3,
            .withScheduler = true,
            .schedulerActive = true,
            .phase = Phase::chargeToBase,
            .base = 50,
            .topup = 90,
            .expected = PowerState::discharging,
            .reason = Reason::schedulerBaseLevelReached},
        // Top-up: the top-up level is the limit and base-level mode never applies.
        DecisionCase {.name = "TopupUsesTopupLevel",
            .soc = 60,
            .charging = true,
            .withScheduler = true,
            .schedulerActive = true,
            .phase = Phase::chargeToTopup,
            .base = 50,
            .topup = 90,
            .expected = PowerState::charging},
        DecisionCase {.name = "TopupStopsAtTopupLevel",
            .soc = 90,
            .charging = true,
            .withScheduler = true,
            .schedulerActive = true,
            .phase = Phase::chargeToTopup,
            .base = 50,
            .topup = 90,
            .expected = PowerState::discharging,
            .reason = Reason::targetSocReached},
        // C: laptop dongle.
        DecisionCase {.name = "LaptopHostChargingContinuesToLimit",
            .soc = 77,
            .charging = false,
            .laptop = true,
            .hostReportsCharging = true,
            .expected = PowerState::charging},
        DecisionCase {.name = "LaptopIntentionalPauseWaitsForThreshold",
            .soc = 77,
            .charging = false,
            .laptop = true,
            .intentionallyPaused = true,
            .hostReportsCharging = true,
            .expected = PowerState::discharging},
        DecisionCase {.name = "LaptopBufferedPauseHolds",
            .soc = 80,
            .charging = false,
            .buffered = true,
            .laptop = true,
            .lastDesiredCharging = true,
            .expected = PowerState::waitingForChange,
            .reason = Reason::targetSocReached},
        DecisionCase {.name = "LaptopBufferedOnMagneticConnectorCuts",
            .soc = 80,
            .charging = false,
            .buffered = true,
            .laptop = true,
            .port = HostPowerPort::magneticConnector,
            .expected = PowerState::discharging,
            .reason = Reason::targetSocReached}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineCoreTest, ActiveLimitIsClampedAndAnnouncedOncePerChange)
{
    PostCounter posts({Notifications::activeLimitChanged});
    makeEngine();

    // The first call of an engine only remembers the limit.
    EXPECT_EQ(engine->getActiveLimit(), 80);
    EXPECT_EQ(posts[Notifications::activeLimitChanged], 0);

    editDevice([](SettingsStruct& s) { s.chargeLimit = 85; });
    EXPECT_EQ(engine->getActiveLimit(), 85);
    // The repeated call returns the same 85 and must not post again, which keeps the count at 1.
    EXPECT_EQ(engine->getActiveLimit(), 85);
    EXPECT_EQ(posts[Notifications::activeLimitChanged], 1);
    EXPECT_EQ(posts.last[Notifications::activeLimitChanged].get<int>(NotificationKeys::activeLimit), 85);

    // A low battery lifts a small limit to 20.
    editDevice([](SettingsStruct& s) { s.chargeLimit = 15; });
    // At 10 percent the limit of 15 becomes 20, while at 25 percent the setting is returned as it
    // is. The level where the lift ends lies somewhere between and is not pinned here.
    battery->level = 10;
    EXPECT_EQ(engine->getActiveLimit(), 20);
    battery->level = 25;
    EXPECT_EQ(engine->getActiveLimit(), 15);

    // A scheduler level beyond 100 is held at 100.
    scheduler->active = true;
    scheduler->phase = Phase::chargeToTopup;
    scheduler->topup = 120;
    driveScheduler();
    EXPECT_EQ(engine->getActiveLimit(), 100);
}

// A snapshot does not freeze the scheduler's part: activeLimit() looks at the scheduler on each
// call, so one snapshot object yields 50 and later 80.
TEST_F(EngineCoreTest, ActiveLimitFollowsTheSchedulerOnlyWhenEnabledAndNotStopped)
{
    makeEngine();
    scheduler->active = true;
    scheduler->phase = Phase::maintainAtBase;
    scheduler->base = 50;
    scheduler->topup = 90;
    driveScheduler();

    ChargingSnapshot snapshot;
    snapshot.chargeLimit = 80;
    snapshot.chargingSchedulerEnabled = true;
    EXPECT_EQ(snapshot.activeLimit(), 50);
    scheduler->stoppedForcefully = true;
    EXPECT_EQ(snapshot.activeLimit(), 80);
    // Cleared again so that the last check depends on the snapshot's own switch alone.
    scheduler->stoppedForcefully = false;
    snapshot.chargingSchedulerEnabled = false;
    EXPECT_EQ(snapshot.activeLimit(), 80);
}

TEST_F(EngineCoreTest, InvalidDeviceIndexUsesSafeSnapshotDefaults)
{
    makeEngine();
    // No device record belongs to this index. The 90 below differs from the 80 of the fixture's
    // device, which shows that the fallback values were used and not a record.
    engine->currentSelectedDevice = 3;
    const ChargingSnapshot snapshot = engine->makeChargingSnapshot();
    EXPECT_EQ(snapshot.chargeLimit, 90);
    EXPECT_EQ(snapshot.allowedChargeDrop, 1);
    EXPECT_FALSE(snapshot.chargingSchedulerEnabled);
    EXPECT_FALSE(engine->isLaptopDongle());
}

TEST(ChargeActionOriginTest, TextsRoundTripAndUnknownTextsGiveNone)
{
    // Walks the origins by number, so the enumerators must run from 0 to the count minus one
    // without gaps. An origin whose text does not map back fails with its index printed.
    for (int i = 0; i < kChargeActionOriginCount; ++i) {
        const auto origin = static_cast<ChargeActionOrigin>(i);
        EXPECT_EQ(chargeActionOriginFromText(chargeActionOriginText(origin)), origin) << i;
    }
    EXPECT_EQ(chargeActionOriginText(ChargeActionOrigin::unknown), QStringLiteral("Unknown"));
    // The lookup is case sensitive: "Unknown" is the text of an origin, "unknown" is not.
    EXPECT_EQ(chargeActionOriginFromText(QStringLiteral("unknown")), std::nullopt);
    EXPECT_EQ(chargeActionOriginFromText(QStringLiteral("setupTimer")), std::nullopt);
}

} // namespace
} // namespace voltaro::test::core
