// A quick change of the limit below the battery and back: every cut's check after the pause may ask
// the dongle for a 5 V hold, and the plans that follow release it, each while the next one waits in
// the send queue to take its place. Whatever the queue dropped, the dongle ends passing power at its
// USB-PD level with no hold and the laptop charges; the user's quit then leaves the output on with
// no hold. Through the user's path (the automation bridge that `voltaro ctl limit` calls), the send
// queue and the demo dongle, in virtual time.
#include "app/quit_request.h"
#include "automation/voltaro_mcp_bridge.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace voltaro;

namespace {

struct LimitChanges {
    std::string name;
    std::vector<int> limits; // set one after the other, then 90 again
    double secondsBetween;
    friend void PrintTo(const LimitChanges& changes, std::ostream* out) { *out << changes.name; }
};

class FiveVoltHoldTest : public test::AppWorldTest {
protected:
    // A laptop at 70 % under a 10 W load, charging toward 90 %.
    void charging(bool outputCommandEndsTimer = false)
    {
        QuitRequest::reset();
        startApplication(
            {.startLevel = 70, .chargeLimit = 90, .loadWatts = 10, .outputCommandEndsTimer = outputCommandEndsTimer});
        ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling() && rig->host().reading().isCharging; }))
            << "never charging under control";
        advance(30);
    }

    void setLimit(int limit) { ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(limit).ok()); }

    bool passingFullPower() { return rig->dongle().outputOn() && !rig->dongle().fiveVoltHold(); }
    bool chargingAtFullPower() { return passingFullPower() && rig->host().reading().isCharging; }

    // The user's quit: Ctrl-C lets go of the dongle.
    void quitByCtrlC()
    {
        QuitRequest::leaveDongle(QuitRequest::letsGo(SIGINT));
        MainEngineService::shared().stop();
        advance(5);
    }

    std::string world() { return rig->statusLine().toStdString(); }

    // The output and timer commands the dongle took since `from`, for a failure's message.
    std::string outputCommands(qsizetype from)
    {
        QStringList out;
        for (const QString& command : rig->commandsReceived().mid(from))
            if (command.startsWith(QLatin1String("AT+TM")) || command.startsWith(QLatin1String("AT+PWMT"))
                || command.startsWith(QLatin1String("AT+VOLT")) || command.startsWith(QLatin1String("AT+PIO2")))
                out << command;
        return out.join(QLatin1Char(' ')).right(400).toStdString();
    }

    // The link goes for `hours` (the dongle out of reach, nobody to steer it): the laptop's lowest
    // level, and the output as the dongle's own timer gave the power back.
    struct Unwatched {
        double lowest = 100;
        bool powerBack = false;
        bool holdAsPowerCameBack = false;
        int pdLevelAsPowerCameBack = -1;
    };
    Unwatched loseTheLink(double hours)
    {
        chaos = std::make_unique<SimulatedChaos>(rig->field(), rig->dongleIdentifier(), 1, 1);
        chaos->inject(SimulatedChaos::Kind::linkDrop, hours * 3600);
        Unwatched seen;
        for (double t = 0; t < hours * 3600 - 60; t += 10) {
            advance(10);
            rig->host().update();
            seen.lowest = std::min(seen.lowest, rig->host().exactLevel());
            if (!seen.powerBack && rig->dongle().outputOn()) {
                seen.powerBack = true;
                seen.holdAsPowerCameBack = rig->dongle().fiveVoltHold();
                seen.pdLevelAsPowerCameBack = rig->dongle().pdLevel();
            }
        }
        chaos->stop();
        // The figures of the run, in the test's XML report.
        ::testing::Test::RecordProperty("lowest_level", std::to_string(seen.lowest));
        ::testing::Test::RecordProperty("pd_level_as_power_came_back", seen.pdLevelAsPowerCameBack);
        ::testing::Test::RecordProperty("hold_as_power_came_back", seen.holdAsPowerCameBack ? 1 : 0);
        return seen;
    }

    std::unique_ptr<SimulatedChaos> chaos;
};

class QuickLimitChangesTest : public FiveVoltHoldTest, public ::testing::WithParamInterface<LimitChanges> { };

TEST_P(QuickLimitChangesTest, TheDongleEndsOnItsUsbPdLevelAndTheQuitLeavesNoHold)
{
    const LimitChanges& changes = GetParam();
    charging();
    const double levelBefore = rig->host().exactLevel();
    for (const int limit : changes.limits) {
        setLimit(limit);
        advance(changes.secondsBetween);
    }
    setLimit(90);

    ASSERT_TRUE(advanceUntil(60, [&] { return chargingAtFullPower(); }))
        << "a minute after the change: 5 V hold " << rig->dongle().fiveVoltHold() << ", " << world();
    EXPECT_EQ(rig->dongle().pdLevel(), 2);
    // It stays so: nothing sent late puts the hold back.
    advance(5 * 60);
    EXPECT_TRUE(chargingAtFullPower()) << world();
    EXPECT_GT(rig->host().exactLevel(), levelBefore) << "the laptop lost charge on its adapter";

    quitByCtrlC();
    EXPECT_TRUE(rig->dongle().outputOn());
    EXPECT_FALSE(rig->dongle().fiveVoltHold()) << "let go with a 5 V hold in the dongle";
    EXPECT_EQ(rig->dongle().timerMode(), 0);
}

// A hold that nothing here set (left from before this run, its release lost with a link): the laptop
// losing charge on its adapter while the engine means to charge it is found out and mended, and the
// quit takes such a hold off as it goes.
TEST_F(FiveVoltHoldTest, AHoldNobodyHereSetIsFoundAndTheQuitTakesItOff)
{
    charging();
    rig->dongle().write("AT+VOLT5");
    advance(1);
    ASSERT_TRUE(rig->dongle().fiveVoltHold());
    EXPECT_TRUE(advanceUntil(2 * 60, [&] { return chargingAtFullPower(); })) << world();

    // This time its answer is lost too: the engine cannot know of it.
    rig->dongle().faults().loseReplies = 1;
    rig->dongle().write("AT+VOLT5");
    advance(0.5);
    quitByCtrlC();
    EXPECT_TRUE(rig->dongle().outputOn());
    EXPECT_FALSE(rig->dongle().fiveVoltHold()) << "let go with a 5 V hold in the dongle";
}

// A cut, a resume and a cut again within a second or two (`voltaro ctl limit` called one after the
// other, the laptop at 70 %): the resume's USB-PD ramp is cancelled by the last cut before its
// output-on is written, whatever the timing.
struct CutResumeCut {
    std::string name;
    std::vector<std::pair<int, double>> steps; // the limit set, then the seconds until the next
    double linkLostAfter; // seconds after the last change
    bool outputCommandEndsTimer = false;
    friend void PrintTo(const CutResumeCut& changes, std::ostream* out) { *out << changes.name; }
};

class CutResumeCutTest : public FiveVoltHoldTest, public ::testing::WithParamInterface<CutResumeCut> { };

// The last cut leaves its off-timer in the dongle; with the link then gone for 8 hours the timer
// gives the power back before the battery runs low, at the USB-PD level with no 5 V hold.
TEST_P(CutResumeCutTest, TheLastCutLeavesItsOffTimerAndThePowerComesBackAtUsbPd)
{
    const CutResumeCut& changes = GetParam();
    charging(changes.outputCommandEndsTimer);
    const qsizetype seen = rig->commandsReceived().size();
    for (const auto& [limit, wait] : changes.steps) {
        setLimit(limit);
        advance(wait);
    }
    advance(changes.linkLostAfter);
    ASSERT_TRUE(rig->engine() && rig->engine()->chargingIntentionallyPaused.get()) << world();
    // Cut and under its off-timer: nothing is on its way that could change this, and nothing else
    // would give the power back without the link.
    if (changes.linkLostAfter >= 3) {
        EXPECT_FALSE(rig->dongle().outputOn()) << outputCommands(seen);
        EXPECT_EQ(rig->dongle().timerMode(), 2) << "cut with no off-timer: " << outputCommands(seen);
    }

    const Unwatched lost = loseTheLink(8);
    EXPECT_GE(lost.lowest, 10.0) << outputCommands(seen);
    ASSERT_TRUE(lost.powerBack) << "the dongle's timer never gave the power back: " << outputCommands(seen);
    EXPECT_FALSE(lost.holdAsPowerCameBack) << "the power came back on a 5 V hold: " << outputCommands(seen);
    EXPECT_EQ(lost.pdLevelAsPowerCameBack, 2);
}

class LinkLostAfterACutTest : public FiveVoltHoldTest, public ::testing::WithParamInterface<double> { };

// The cut's check one second in finds the output still showing the USB-PD level. The link then goes
// before the next renewal of the plan: no 5 V hold of the check's is what the off-timer's switch-on
// finds, as none goes out while that timer may give the power back.
TEST_P(LinkLostAfterACutTest, TheOffTimerGivesThePowerBackWithoutTheChecksHold)
{
    charging();
    const qsizetype seen = rig->commandsReceived().size();
    setLimit(50);
    ASSERT_TRUE(advanceUntil(
        5, [&] { return log.contains("Voltage still high"); }, 0.05))
        << "the check after the cut found the output low: " << outputCommands(seen);
    advance(GetParam());
    EXPECT_FALSE(rig->commandsReceived().mid(seen).contains(QStringLiteral("AT+VOLT5"))) << outputCommands(seen);
    const Unwatched lost = loseTheLink(8);
    EXPECT_GE(lost.lowest, 10.0) << outputCommands(seen);
    ASSERT_TRUE(lost.powerBack) << "the dongle's timer never gave the power back: " << outputCommands(seen);
    EXPECT_FALSE(lost.holdAsPowerCameBack) << "the power came back on a 5 V hold: " << outputCommands(seen);
    EXPECT_EQ(lost.pdLevelAsPowerCameBack, 2);
}

// Seconds after the check, up to the plan's first renewal.
INSTANTIATE_TEST_SUITE_P(WithinTheFirstRenewal, LinkLostAfterACutTest, ::testing::Values(1.0, 3.0, 10.0, 25.0, 40.0),
    [](const auto& info) { return "after_" + std::to_string(static_cast<int>(info.param)) + "s"; });

std::vector<CutResumeCut> cutResumeCuts()
{
    std::vector<CutResumeCut> all;
    // As reported: 60, 1.1 s, 55, 0.2 s, 90, 0.3 s, 50; the link lost at once, after the cut's
    // check, and after its first renewal.
    for (const double lostAfter : {0.5, 3.0, 10.0, 30.0, 50.0})
        for (const bool endsTimer : {false, true})
            all.push_back({"reported_lost_after_" + std::to_string(static_cast<int>(lostAfter * 10)) + "ds"
                    + (endsTimer ? "_output_ends_timer" : ""),
                {{60, 1.1}, {55, 0.2}, {90, 0.3}, {50, 0.0}}, lostAfter, endsTimer});
    // The resume and the cut that follows it at other paces.
    for (const int resumeMs : {50, 150, 300, 600, 1000, 2000})
        for (const int cutMs : {100, 250, 500, 800})
            for (const bool endsTimer : {false, true})
                all.push_back({"resume_" + std::to_string(resumeMs) + "ms_cut_" + std::to_string(cutMs) + "ms"
                        + (endsTimer ? "_output_ends_timer" : ""),
                    {{60, resumeMs / 1000.0}, {90, cutMs / 1000.0}, {50, 0.0}}, 5.0, endsTimer});
    return all;
}

INSTANTIATE_TEST_SUITE_P(QuickChanges, CutResumeCutTest, ::testing::ValuesIn(cutResumeCuts()),
    [](const auto& info) { return info.param.name; });

std::vector<int> drag(int to)
{
    std::vector<int> limits;
    for (int limit = 60; limit >= to; --limit)
        limits.push_back(limit);
    limits.push_back(1);
    return limits;
}

// How fast the changes come decides which of the queued plans the next one replaces: steps of
// 50 ms to half a second (a held arrow key, `voltaro ctl` calls one after the other), and the single
// change back after 0.5-3 s.
std::vector<LimitChanges> quickChanges()
{
    std::vector<LimitChanges> all;
    for (int ms = 50; ms <= 500; ms += 25)
        all.push_back({"drag_every_" + std::to_string(ms) + "ms", drag(48), ms / 1000.0});
    for (int ms = 500; ms <= 3000; ms += 125)
        all.push_back({"once_back_after_" + std::to_string(ms) + "ms", {60}, ms / 1000.0});
    return all;
}

INSTANTIATE_TEST_SUITE_P(QuickChanges, QuickLimitChangesTest, ::testing::ValuesIn(quickChanges()),
    [](const auto& info) { return info.param.name; });

} // namespace
