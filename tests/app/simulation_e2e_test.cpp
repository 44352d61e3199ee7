// The whole main road against the simulated dongle and laptop, in virtual time: the engine reads
// the simulated battery, decides, and its commands switch the simulated dongle's output, which in
// turn charges or drains the simulated battery.
#include "app/simulation_runner.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "engine/power_delivery/power_delivery_engine_services.h"
#include "engine/services/ble_heartbeat_control.h"
#include "engine/services/engine_commands_services.h"
#include "fleet/charge_wake_client.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "sim/simulated_dongle_field.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// What the engine hands on of the dongle's output and USB-PD level reports (to the fleet status and
// the desktop card), on top of the application's command layer.
class DongleReports final : public PowerDeliveryCommandLayer {
public:
    std::optional<std::optional<bool>> output;
    std::optional<std::int64_t> pdLevel;
    void noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn) override
    {
        output = outputOn;
        PowerDeliveryCommandLayer::noteOutputGateReport(engine, outputOn);
    }
    void noteFleetLowPowerReport(ControlEngine& engine, std::int64_t level) override
    {
        pdLevel = level;
        PowerDeliveryCommandLayer::noteFleetLowPowerReport(engine, level);
    }
};

// Each scenario runs on both USB-PD dongle models: the laptop one (ffd6) and the other (ffaa).
class SimulationEndToEndTest : public test::AppWorldTest, public ::testing::WithParamInterface<const char*> {
protected:
    void startRig(SimulationRig::Options options = {})
    {
        if (qEnvironmentVariableIsSet("E2E_ECHO"))
            VoltaroLogger::setConsoleEchoLevel(LogLevel::verbose);
        graph();
        context_.context().set<CommandLayerServices>(reports);
        options.model = QString::fromLatin1(GetParam());
        startApplication(options);
    }

    double level() { return rig->host().exactLevel(); }
    int count(const QString& command) const { return static_cast<int>(rig->commandsReceived().count(command)); }
    bool laptopModel() const { return QString::fromLatin1(GetParam()) == QLatin1String("ffd6"); }

    // What the engine learnt from the dongle's replies matches the dongle: the telemetry of its
    // STAT replies, the output of its PIO2 replies and the USB-PD level of its PDMO replies. For a
    // steady state: the telemetry may be one heartbeat old.
    void expectEngineSeesTheDongle(const char* when)
    {
        SCOPED_TRACE(when);
        const auto engine = rig->engine();
        ASSERT_NE(engine, nullptr);
        SimulatedDongle& dongle = rig->dongle();
        const double watts = dongle.outputCurrent() * dongle.outputVolts();
        EXPECT_NEAR(engine->watts.get(), watts, 0.05 * watts + 0.1);
        if (dongle.outputOn()) {
            EXPECT_NEAR(engine->volts.get(), dongle.outputVolts(), 0.01);
        }
        ASSERT_TRUE(reports->output.has_value()) << "no output report reached the engine";
        EXPECT_EQ(*reports->output, std::optional<bool>(dongle.outputOn()));
        if (laptopModel()) {
            EXPECT_EQ(engine->laptopVBUSOn, std::optional<bool>(dongle.outputOn()));
        }
        ASSERT_TRUE(reports->pdLevel.has_value()) << "no USB-PD level report reached the engine";
        EXPECT_EQ(*reports->pdLevel, dongle.pdLevel());
    }

    // Charges from the start level to the limit and checks that the engine cuts the power there,
    // knowing the dongle's state on the way; `settle` gives the telemetry a heartbeat to catch up.
    void chargeToTheLimitAndCut(double settle = 10)
    {
        ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; })) << "the engine never started";
        ASSERT_TRUE(advanceUntil(
            3 * 3600, [&] { return level() >= 79.5; }, 10))
            << "never charged to the limit";
        EXPECT_TRUE(rig->host().reading().isCharging);
        EXPECT_GT(rig->engine()->watts.get(), 10.0) << "no telemetry while charging";
        expectEngineSeesTheDongle("charging");

        ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); })) << "power was never cut";
        advance(settle);
        EXPECT_GE(count("AT+PWMT2"), 1); // the cut, its off-timer's arming
        EXPECT_LE(level(), 81.0);
        EXPECT_FALSE(rig->host().reading().isCharging);
        expectEngineSeesTheDongle("cut at the limit");
        // The status line names the last command that switched something, never the heartbeat.
        EXPECT_FALSE(rig->statusLine().contains(QStringLiteral("last AT+STAT"))) << rig->statusLine().toStdString();
    }

    std::shared_ptr<DongleReports> reports = std::make_shared<DongleReports>();
};

INSTANTIATE_TEST_SUITE_P(Models, SimulationEndToEndTest, ::testing::Values("ffd6", "ffaa"),
    [](const auto& info) { return std::string(info.param); });

TEST_P(SimulationEndToEndTest, ChargesToTheLimitThenCutsThePower)
{
    startRig({.startLevel = 50, .chargeLimit = 80});
    chargeToTheLimitAndCut();
}

// The laptop model ramps up to USB-PD power first; every power command whose outcome is watched
// is confirmed by the measured power, none escalates.
TEST_P(SimulationEndToEndTest, EveryWatchedPowerCommandIsConfirmedOnTheWayToTheCut)
{
    test::ConsoleCapture console;
    startRig({.startLevel = 60, .chargeLimit = 80});
    chargeToTheLimitAndCut();
    advance(30); // past the window of the cut's watch
    const auto lines
        = [&](const char* text) { return static_cast<int>(console.lines().filter(QString::fromUtf8(text)).size()); };
    if (laptopModel()) {
        EXPECT_TRUE(log.contains("PD ramp confirmed Full PD"));
    }
    // The cut is confirmed when the battery stops charging, or at the latest when its watch ends.
    EXPECT_GE(lines("PIO20 validation SUCCESS (early check via battery state change)")
            + lines("Power outcome validation SUCCESS for PIO20"),
        1)
        << "the cut is confirmed";
    EXPECT_EQ(lines("Power outcome validation FAILED"), 0);
    EXPECT_EQ(lines("Power validation failure attempt"), 0);
    EXPECT_EQ(lines("Triggering power safe mode"), 0);
}

// Telemetry comes once per heartbeat: with a slow one, a watch must not take the gap between two
// readings for a missing one and escalate on a healthy link.
TEST_P(SimulationEndToEndTest, ASlowHeartbeatNeverEscalates)
{
    test::ConsoleCapture console;
    startRig({.startLevel = 70, .chargeLimit = 80});
    SettingsStore::shared().modifyCurrent([](SettingsStruct& r) { r.heartbeatTimerInterval = 30; });
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    ASSERT_EQ(AppContext::current().require<BleHeartbeatControl>().activeInterval(), 30.0);
    chargeToTheLimitAndCut(31);
    advance(60);
    EXPECT_EQ(console.lines().filter(QStringLiteral("Power outcome validation FAILED")).size(), 0);
    EXPECT_EQ(console.lines().filter(QStringLiteral("Power validation failure attempt")).size(), 0);
}

TEST_P(SimulationEndToEndTest, HoldsTheLevelBetweenLimitAndAllowedDropForSixHours)
{
    startRig({.startLevel = 78, .chargeLimit = 80, .allowedChargeDrop = 3, .loadWatts = 12});
    ASSERT_TRUE(advanceUntil(
        3600, [&] { return count("AT+PWMT2") > 0 && !rig->dongle().outputOn(); }, 5));
    const int onBefore = count("AT+PIO21");

    double lowest = 100, highest = 0;
    for (int i = 0; i < 6 * 360; ++i) { // six hours in 10 s steps
        advance(10);
        lowest = std::min(lowest, level());
        highest = std::max(highest, level());
    }
    EXPECT_LE(highest, 81.0);
    EXPECT_GE(lowest, 80 - 3 - 1.5);
    EXPECT_GT(count("AT+PIO21"), onBefore) << "power was never switched back on below the allowed drop";
    EXPECT_NE(rig->engine(), nullptr);
    expectEngineSeesTheDongle("after six hours");
}

// Unplugged while charging, the host is on battery: the engine confirms the unplug, lets go of the
// dongle and hands back to the connection flow, which takes control again once the adapter is back.
TEST_P(SimulationEndToEndTest, UnpluggingLetsGoOfTheDongleAndReplugingTakesControlAgain)
{
    test::ConsoleCapture console;
    startRig({.startLevel = 60, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    advance(600);
    const double before = level();
    rig->host().unplugAdapter();
    ASSERT_TRUE(advanceUntil(30, [&] { return rig->engine() == nullptr; })) << "the unplug went unnoticed";
    EXPECT_EQ(console.lines().filter(QStringLiteral("CONFIRMED physical unplug")).size(), 1);
    advance(1800);
    EXPECT_LT(level(), before + 0.5);
    EXPECT_FALSE(rig->host().reading().externalPowerConnected);
    EXPECT_EQ(rig->engine(), nullptr);

    rig->host().plugAdapter();
    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return level() >= 79.5; }, 10))
        << "no charging after plugging back";
    ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); }));
    EXPECT_LE(level(), 81.0);
    advance(10);
    expectEngineSeesTheDongle("cut after plugging back");
}

// The wake anchor and the charge-wake client hold state only: the first connection flow and the
// engine's first decision pass bring them into being, and nothing changes them afterwards.
TEST_P(SimulationEndToEndTest, TheWakeComponentsComeWithTheFirstConnectionAndStayIdle)
{
    graph();
    EXPECT_EQ(AppContext::current().find<BLEWakeAnchor>(), nullptr);
    EXPECT_EQ(AppContext::current().find<ChargeWakeSessionClient>(), nullptr);
    startRig({.startLevel = 60, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() && rig->engine()->initialQueriesComplete; }));
    ASSERT_NE(AppContext::current().find<BLEWakeAnchor>(), nullptr) << "the connection flow makes the anchor";
    advance(120);
    const auto* client = AppContext::current().find<ChargeWakeSessionClient>();
    ASSERT_NE(client, nullptr) << "the engine's decision passes make the client";
    EXPECT_EQ(client->activePhase, ChargeWakePhase::none);
    EXPECT_EQ(client->minRegisterInterval, 45);
    EXPECT_FALSE(client->activeSessionId.has_value());
    EXPECT_EQ(client->lastRegisterAt, Date::distantPast());
    const BLEWakeAnchor& anchor = BLEWakeAnchor::shared();
    EXPECT_FALSE(anchor.isAnchored);
    EXPECT_FALSE(anchor.started);
    EXPECT_FALSE(anchor.suppressedByUserDisconnect);
    EXPECT_TRUE(anchor.foregroundActive);
    EXPECT_EQ(anchor.evaluateDebounce, 3.0);
    EXPECT_EQ(anchor.failureBackoff, 30.0);
}

TEST_P(SimulationEndToEndTest, ADroppedLinkRecoversAndControlResumes)
{
    startRig({.startLevel = 70, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    advance(120);
    rig->dongle().dropLink();
    ASSERT_TRUE(advanceUntil(600, [&] { return rig->dongle().isConnected(); })) << "the link never came back";
    ASSERT_TRUE(advanceUntil(600, [&] { return rig->engine() != nullptr; }));

    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return level() >= 79.5; }, 10));
    ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); })) << "control did not resume";
    EXPECT_LE(level(), 81.0);
    advance(10);
    expectEngineSeesTheDongle("cut on the new link");
}

TEST_P(SimulationEndToEndTest, ADongleThatIgnoresTheStopCommandIsToldAgain)
{
    startRig({.startLevel = 76, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    // The stop is the off-timer's arming; it also ignores the output commands and the request for
    // 5 V that follows a stop whose output stays high, so the host keeps charging past the limit
    // until the stop is obeyed.
    rig->dongle().faults().ignoredCommands.insert(QStringLiteral("PWMT"));
    rig->dongle().faults().ignoredCommands.insert(QStringLiteral("PIO2"));
    rig->dongle().faults().ignoredCommands.insert(QStringLiteral("VOLT"));
    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return count("AT+PWMT2") > 0; }, 5));
    advance(120);
    EXPECT_TRUE(rig->dongle().outputOn()); // it really ignored it
    EXPECT_NE(rig->engine(), nullptr);

    rig->dongle().faults().ignoredCommands.clear();
    ASSERT_TRUE(advanceUntil(
        1800, [&] { return !rig->dongle().outputOn(); }, 5))
        << "the stop was never repeated";
    advance(10);
    expectEngineSeesTheDongle("cut at last");
}

// From a cold start with a neighbour's dongle in range: the application scans, tests the
// neighbour's dongle and its own, controls its own and holds the limit. When its dongle's link is
// gone for good the flow starts over, and control resumes once the dongle answers again.
TEST_P(SimulationEndToEndTest, FindsItsOwnDongleAmongTwoAndStartsOverWhenItComesBack)
{
    startRig({.startLevel = 60, .chargeLimit = 80, .dongles = 2});
    const QUuid mine = rig->dongleIdentifier();
    const QUuid neighbour = rig->dongleIdentifiers().back();
    ASSERT_TRUE(advanceUntil(120, [&] { return rig->engine() != nullptr; })) << "no engine";
    EXPECT_EQ(rig->engine()->lastConnectedPeripheralUUID, std::optional<QUuid>(mine));
    EXPECT_TRUE(rig->field().commands(neighbour).contains(QStringLiteral("AT+PWMT2"))) << "the neighbour was tested";
    EXPECT_TRUE(rig->field().dongle(neighbour)->outputOn()) << "and left as it was";
    advance(60);
    EXPECT_TRUE(rig->host().reading().isCharging);

    rig->field().setUnreachable(mine, true);
    rig->dongle().dropLink();
    ASSERT_TRUE(advanceUntil(300, [&] { return rig->engine() == nullptr; })) << "the engine never let go";
    advance(120);
    EXPECT_EQ(rig->engine(), nullptr);
    EXPECT_TRUE(log.contains("STEP 1 - Starting device discovery")) << "the flow started over";

    rig->field().setUnreachable(mine, false);
    ASSERT_TRUE(advanceUntil(900, [&] { return rig->engine() && rig->engine()->controlEngineRunning.get(); }))
        << "control never resumed";
    EXPECT_EQ(rig->engine()->lastConnectedPeripheralUUID, std::optional<QUuid>(mine));
    chargeToTheLimitAndCut();
}

TEST_P(SimulationEndToEndTest, GarbageAndTruncatedRepliesLeaveTheEngineRunning)
{
    startRig({.startLevel = 70, .chargeLimit = 80});
    // From the engine's start on, so the answers to its connection-time queries are spoiled too (the
    // timer plan it arms on taking over goes ahead of them).
    auto spoil
        = NotificationCenter::shared().addObserver(Notifications::controlEngineStarted, [&](const Notification&) {
              rig->dongle().faults().garbleReplies = 8;
              rig->dongle().faults().truncateReplies = 4;
          });
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    advance(600);
    EXPECT_NE(rig->engine(), nullptr);
    EXPECT_TRUE(log.contains("Initial queries still unanswered - asking again"));
    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return level() >= 79.5; }, 10));
    ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); })) << "the limit was never enforced";
    advance(10);
    expectEngineSeesTheDongle("cut");
}

// Line ends or NUL padding after a reply, as some firmware sends them, hide nothing of it.
TEST_P(SimulationEndToEndTest, RepliesEndingInLineBreaksAreUnderstood)
{
    startRig({.startLevel = 70, .chargeLimit = 80});
    rig->dongle().faults().padding = SimulatedDongle::ReplyPadding::lineEnd;
    chargeToTheLimitAndCut();
}

TEST_P(SimulationEndToEndTest, RepliesPaddedWithNulsAreUnderstood)
{
    startRig({.startLevel = 70, .chargeLimit = 80});
    rig->dongle().faults().padding = SimulatedDongle::ReplyPadding::nulFrame;
    chargeToTheLimitAndCut();
}

// Replies are never paired with commands: one that comes twice or after a later one is applied on
// its own, from the connection-time queries to the cut at the limit.
TEST_P(SimulationEndToEndTest, DuplicatedAndReorderedRepliesKeepControl)
{
    startRig({.startLevel = 74, .chargeLimit = 80});
    auto& faults = rig->dongle().faults();
    faults.duplicateReplies = 30;
    faults.reorderReplies = 30;
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    ASSERT_TRUE(advanceUntil(
        3 * 3600, [&] { return level() >= 78.5; }, 10));
    // Again around the cut.
    faults.duplicateReplies = 30;
    faults.reorderReplies = 30;
    ASSERT_TRUE(advanceUntil(
        3600, [&] { return !rig->dongle().outputOn(); }, 5))
        << "the limit was never enforced";
    EXPECT_LE(level(), 81.0);
    ASSERT_TRUE(advanceUntil(
        600, [&] { return faults.duplicateReplies == 0 && faults.reorderReplies == 0; }, 5));
    advance(10);
    expectEngineSeesTheDongle("after the misbehaviour");
}

TEST(SimulationOptionsTest, ParsesTheDemoOptionsAndRefusesBadValues)
{
    QString error;
    const auto options = SimulationRunner::parse({"--headless", "--speed", "60", "--for", "6h", "--sim-level", "40",
                                                     "--sim-limit", "75", "--sim-model", "ffaa", "--sim-dongles", "3"},
        error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->speed, 60);
    EXPECT_EQ(options->duration, 6 * 3600.0);
    EXPECT_EQ(options->rig.startLevel, 40);
    EXPECT_EQ(options->rig.chargeLimit, 75);
    EXPECT_EQ(options->rig.model, "ffaa");
    EXPECT_EQ(options->rig.dongles, 3);
    EXPECT_EQ(SimulationRunner::parse({}, error)->rig.dongles, 1);

    const QString hugeNumber(400, '9');
    const QStringList bad[] = {{"--speed", "0"}, {"--speed", "fast"}, {"--speed", "max"}, {"--for", "6x"},
        {"--sim-level", "101"}, {"--sim-limit", "0"}, {"--sim-model", "abcd"}, {"--sim-level"}, {"--what"},
        // Not numbers in range, however the number parser reads them (NaN passes every comparison).
        {"--speed", "nan"}, {"--speed", "inf"}, {"--speed", "-inf"}, {"--speed", "1e400"}, {"--speed", "-2"},
        {"--speed", "60x"}, {"--sim-level", "nan"}, {"--sim-level", "inf"}, {"--sim-level", "-inf"},
        {"--sim-level", "-5"}, {"--sim-level", "50%"}, {"--sim-level", hugeNumber}, {"--sim-limit", "nan"},
        {"--sim-limit", "NaN"}, {"--sim-limit", "inf"}, {"--sim-limit", "-inf"}, {"--sim-limit", "1e400"},
        {"--sim-limit", "-5"}, {"--sim-limit", "80abc"}, {"--for", hugeNumber}, {"--for", hugeNumber + "d"},
        {"--for", "nan"}, {"--for", "inf"}, {"--for", "-6h"}, {"--sim-dongles", "0"}, {"--sim-dongles", "9"},
        {"--sim-dongles", "two"}, {"--sim-dongles"}};
    for (const auto& args : bad) {
        error.clear();
        EXPECT_FALSE(SimulationRunner::parse(args, error)) << args.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }

    // What cannot be meant is refused with the range that is accepted: a speed at which a second
    // never passes, a run longer than a lifetime, a limit that is not a whole percentage.
    const struct {
        QStringList arguments;
        const char* range;
    } outOfRange[] = {
        {{"--speed", "1e-300", "--for", "1s"}, "from 0.01 to 100"},
        {{"--speed", "0.001"}, "from 0.01 to 100"},
        {{"--speed", "101"}, "from 0.01 to 100; to run faster, use --speed max"},
        {{"--speed", "1000"}, "from 0.01 to 100; to run faster, use --speed max"},
        {{"--for", "99999999999999999999d"}, "from 1s to 3650d"},
        {{"--for", "3651d"}, "from 1s to 3650d"},
        {{"--for", "0.5"}, "from 1s to 3650d"},
        {{"--sim-limit", "80.5"}, "from 1 to 100"},
        {{"--sim-limit", "0"}, "from 1 to 100"},
        {{"--sim-limit", "101"}, "from 1 to 100"},
    };
    for (const auto& row : outOfRange) {
        error.clear();
        EXPECT_FALSE(SimulationRunner::parse(row.arguments, error)) << row.arguments.join(' ').toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(row.range))) << error.toStdString();
    }
    // The edges of each range, and the limit's range is the one `voltaro ctl limit` takes.
    const auto edges = SimulationRunner::parse({"--speed", "0.01", "--for", "3650d", "--sim-limit", "1"}, error);
    ASSERT_TRUE(edges) << error.toStdString();
    EXPECT_EQ(edges->rig.chargeLimit, 1);
    EXPECT_EQ(SimulationRunner::parse({"--for", "1s", "--sim-limit", "100"}, error)->rig.chargeLimit, 100);

    EXPECT_EQ(SimulationRunner::parseDuration("90"), 90);
    EXPECT_EQ(SimulationRunner::parseDuration("45m"), 2700);
    EXPECT_EQ(SimulationRunner::parseDuration("2d"), 172800);
}

} // namespace
