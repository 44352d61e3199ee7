// `voltaro --simulate --headless --speed max` through the built program, run after run in the same
// folders as a user runs it: the limit a run is given.
#include "support/program_run.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

// One run in `home`'s folders; its output, or nothing when it failed.
QString simulate(const QTemporaryDir& home, const QStringList& arguments)
{
    QProcess run;
    auto environment = test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home);
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        QStringList {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"),
            QStringLiteral("max")}
            + arguments);
    if (!run.waitForFinished(300000) || run.exitCode() != 0) {
        ADD_FAILURE() << arguments.join(' ').toStdString() << ": "
                      << run.readAllStandardError().right(2000).toStdString();
        return {};
    }
    return QString::fromUtf8(run.readAllStandardOutput());
}

// A limit given on the command line is the run's, on the first start and on every later one; a run
// without one keeps the stored limit. The first line names the limit in force, as control does.
TEST(SimulationProgramTest, ALimitGivenToALaterRunIsThatRunsLimit)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const struct {
        QStringList limit;
        int inForce;
    } runs[] = {{{"--sim-limit", "80"}, 80}, {{"--sim-limit", "70"}, 70}, {{}, 70}, {{"--sim-limit", "85"}, 85}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.limit.join(' ').toStdString());
        const QString output = simulate(home, QStringList {QStringLiteral("--for"), QStringLiteral("3m")} + run.limit);
        EXPECT_TRUE(output.startsWith(QStringLiteral("Voltaro simulation: laptop at 50%, limit %1%,").arg(run.inForce)))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Charge control started with Voltaro, limit %1%").arg(run.inForce)))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("| limit %1% |").arg(run.inForce))) << output.toStdString();
    }
}

} // namespace
} // namespace voltaro
