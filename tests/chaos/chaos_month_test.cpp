// Random faults against the whole application on the simulated dongle and laptop, in virtual time:
// link drops, refused connections, bad replies, ignored commands, unplugging, sleeps, load changes
// and factory resets. Whatever happens, once a fault is over the application has to take control
// again within two minutes and keep the battery at its limit, and a plugged-in laptop never runs
// flat on its charger.
#include "app/simulation_chaos_run.h"
#include "common/voltaro_logger.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_sleep_wake.h"
#include "support/app_world.h"

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>

using namespace voltaro;

namespace {

// Days per world: CTest passes the build's VOLTARO_CHAOS_DAYS (a few under the sanitizers); the
// month from the command line with VOLTARO_CHAOS_DAYS=30.
double simulatedDays()
{
    bool ok = false;
    const double days = qEnvironmentVariable("VOLTARO_CHAOS_DAYS").toDouble(&ok);
    return ok && days > 0 ? days : 2;
}

// A month of logging does not fit in memory: only the latest lines are kept, for a failure's trace.
class RecentLogLines {
public:
    RecentLogLines()
    {
        VoltaroLogger::resetForTesting(false);
        VoltaroLogger::setLineSinkForTesting([this](LogLevel, LogCategory, const QString& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            if (lines_.size() > kKept)
                lines_.pop_front();
        });
    }
    ~RecentLogLines() { VoltaroLogger::resetForTesting(); }
    const std::deque<QString>& lines() const { return lines_; }

private:
    static constexpr std::size_t kKept = 400;
    std::mutex mutex_;
    std::deque<QString> lines_;
};

// One simulated world: the fault seed and rate, the user's limit and the dongles in range. The seeds
// were drawn at random once; rates, limits and dongle counts differ from run to run.
struct ChaosWorld {
    std::uint64_t seed;
    double faultsPerHour;
    int chargeLimit;
    int dongles;
};

class ChaosMonthTest : public test::AppWorldTest, public ::testing::WithParamInterface<ChaosWorld> {
protected:
    ChaosMonthTest()
        : AppWorldTest(Logs::uncaptured)
    {
        backends.sleepWake = sleepWake;
    }
    // The application quits while the recent lines are still kept.
    ~ChaosMonthTest() override
    {
        if (chaos)
            chaos->stop();
        quit();
    }

    // Runs the application through `simulatedDays()` of faults; the figures stay.
    const SimulationChaosRun::Figures& runThroughFaults()
    {
        const ChaosWorld& world = GetParam();
        startApplication(
            {.startLevel = 50, .chargeLimit = world.chargeLimit, .allowedChargeDrop = 3, .dongles = world.dongles});
        // As the windowless application does: its background wake-ups run from the start.
        fileBackgroundWakeUps();
        chaos
            = std::make_unique<SimulationChaosRun>(*rig, SimulationChaosRun::Options {world.faultsPerHour, world.seed},
                sleepWake, [this](const QString& line) { faultLines.append(line); });
        chaos->start();
        const double end = simulatedDays() * 86400;
        for (double t = 0; t < end; t += 3600)
            advance(3600);
        chaos->stop();
        return chaos->figures();
    }

    void printTraceOnFailure()
    {
        if (!HasFailure() || !qEnvironmentVariableIsSet("VOLTARO_CHAOS_TRACE"))
            return;
        for (const QString& line : faultLines)
            std::printf("%s\n", line.toUtf8().constData());
        for (const QString& line : recentLines.lines())
            std::printf("%s\n", line.toUtf8().constData());
    }

    RecentLogLines recentLines;
    std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake = std::make_shared<SimulatedSleepWakeMonitor>();
    std::unique_ptr<SimulationChaosRun> chaos;
    QStringList faultLines;
};

// One run per world: no crash, no hang (a run that never ends meets the test's time-out) and, under
// the sanitizers, no report, through days of every kind of fault. Outside a fault and its first two
// minutes: no minute charging above limit + 1 %, none below the allowed drop on the adapter, none at
// 0 %; and control is back within two minutes of every fault's end. Days of faults in CI;
// VOLTARO_CHAOS_DAYS=30 runs the month from the command line.
TEST_P(ChaosMonthTest, HoldsTheLimitThroughFaultsOfEveryKind)
{
    const auto& f = runThroughFaults();
    SCOPED_TRACE(chaos->summaryLine().toStdString());
    EXPECT_GT(f.faults, 12 * GetParam().faultsPerHour * simulatedDays());
    // Over some 70 faults or more every kind has run; a short, quiet world may miss one.
    for (int kind = 0; kind < SimulatedChaos::kKindCount && f.faults >= 70; ++kind) {
        const QString name = SimulatedChaos::name(static_cast<SimulatedChaos::Kind>(kind));
        EXPECT_FALSE(faultLines.filter(QStringLiteral("chaos: start ") + name + QLatin1Char(' ')).isEmpty())
            << name.toStdString() << " never ran";
    }
    EXPECT_LE(f.highestLevel, 100.0);
    EXPECT_LT(f.aboveLimitLinkUpSeconds + f.aboveLimitLinkDownSeconds, 60)
        << "first at " << f.firstAboveLimitAt << " s";
    EXPECT_LT(f.belowDropSeconds, 60) << "first at " << f.firstBelowDropAt << " s";
    EXPECT_LT(f.atZeroSeconds, 60) << "first at " << f.firstAtZeroAt << " s";
    EXPECT_LE(f.longestToControl, SimulationChaosRun::kControlGrace)
        << "ended at " << f.longestToControlEndedAt << " s";
    printTraceOnFailure();
}

// The first three are the worlds the application has long been held to; the others were drawn at
// random once (seed, rate up to 4 an hour, limit, 1 to 3 dongles). Each is its own CTest entry.
INSTANTIATE_TEST_SUITE_P(Worlds, ChaosMonthTest,
    ::testing::Values(ChaosWorld {1, 1, 80, 1}, ChaosWorld {2, 1, 80, 1}, ChaosWorld {3, 1, 80, 1},
        ChaosWorld {1783143280, 4, 80, 3}, ChaosWorld {1122879764, 1, 60, 1}, ChaosWorld {1794044658, 2, 75, 2},
        ChaosWorld {1438701488, 3, 85, 1}, ChaosWorld {1089538504, 4, 70, 1}, ChaosWorld {1792549835, 1.5, 90, 3}),
    [](const auto& info) { return "seed" + std::to_string(info.param.seed); });

} // namespace
