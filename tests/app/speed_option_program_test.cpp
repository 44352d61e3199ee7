// `voltaro --simulate --speed` through the built program: the real-time factors that hold the limit
// on a busy machine run, any other is refused before anything starts, with a line that names the
// way to run faster. The other options that take a value are read the same way.
#include "support/program_run.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

TEST(SpeedOptionProgramTest, OnlyFactorsThatHoldTheLimitRun)
{
    struct Case {
        QStringList speed;
        bool runs;
    };
    const Case cases[] = {
        {{"--speed", "1"}, true},
        {{"--speed", "100"}, true},
        {{"--speed", "max"}, true},
        {{"--speed", "100.5"}, false},
        {{"--speed", "300"}, false},
        {{"--speed", "1000"}, false},
        {{"--speed", "0.001"}, false},
        {{"--speed", "-5"}, false},
        {{"--speed", "nan"}, false},
        {{"--speed", "fast"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed.join(' ').toStdString());
        QTemporaryDir home;
        QProcess run;
        run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), home));
        run.start(QStringLiteral(VOLTARO_EXECUTABLE),
            QStringList {QStringLiteral("--simulate"), QStringLiteral("--headless")} + c.speed
                + QStringList {QStringLiteral("--for"), QStringLiteral("1s")});
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString errors = QString::fromUtf8(run.readAllStandardError());
        if (c.runs) {
            EXPECT_EQ(run.exitCode(), 0) << errors.right(2000).toStdString();
            EXPECT_FALSE(errors.contains(QLatin1String("--speed takes")));
        } else {
            EXPECT_EQ(run.exitCode(), 2);
            EXPECT_TRUE(errors.startsWith(
                QLatin1String("voltaro: --speed takes a factor from 0.01 to 100; to run faster, use --speed max")))
                << errors.toStdString();
        }
    }
}

// A duration in any of the forms the help names runs that long; an option given twice is refused
// rather than one of its values quietly kept.
TEST(SpeedOptionProgramTest, DurationsInEveryNamedFormAndNoOptionTwice)
{
    struct Case {
        QStringList arguments;
        QString hours; // of the summary, where the run goes ahead
        QString refusal; // the start of the line on stderr, where it does not
    };
    const Case cases[] = {
        {{"--speed", "max", "--for", "1.5h"}, "Simulated 1.50 h", {}},
        {{"--speed", "max", "--for", "1h30m"}, "Simulated 1.50 h", {}},
        {{"--speed", "max", "--for", "1h15m30s"}, "Simulated 1.26 h", {}},
        {{"--speed", "max", "--for", "5400"}, "Simulated 1.50 h", {}},
        {{"--speed", "max", "--for", "1h30"}, {}, "voltaro: --for takes a duration"},
        {{"--speed", "max", "--for", "30m1h"}, {}, "voltaro: --for takes a duration"},
        {{"--speed", "max", "--for", "h"}, {}, "voltaro: --for takes a duration"},
        {{"--speed", "max", "--speed", "5", "--for", "1s"}, {}, "voltaro: --speed is given more than once"},
        {{"--speed", "max", "--for", "1h", "--for", "2h"}, {}, "voltaro: --for is given more than once"},
        {{"--speed", "max", "--for", "1s", "--sim-limit", "85", "--sim-limit", "60"}, {},
            "voltaro: --sim-limit is given more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QTemporaryDir home;
        QProcess run;
        run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), home));
        run.start(QStringLiteral(VOLTARO_EXECUTABLE),
            QStringList {QStringLiteral("--simulate"), QStringLiteral("--headless")} + c.arguments);
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString output = QString::fromUtf8(run.readAllStandardOutput());
        const QString errors = QString::fromUtf8(run.readAllStandardError());
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(run.exitCode(), 0) << errors.right(2000).toStdString();
            EXPECT_TRUE(output.contains(c.hours)) << output.right(500).toStdString();
        } else {
            EXPECT_EQ(run.exitCode(), 2);
            EXPECT_TRUE(errors.startsWith(c.refusal)) << errors.toStdString();
        }
    }
}

// The options of a run come in any order, --simulate among them; `ctl` comes first, and a line
// that puts something else before it says so. Two ways of running at once are refused, in one line.
TEST(SpeedOptionProgramTest, OptionsInAnyOrder)
{
    struct Case {
        QStringList arguments;
        QString refusal; // the start of the line on stderr, where the run does not go ahead
    };
    const Case cases[] = {
        {{"--headless", "--simulate", "--speed", "max", "--for", "1m"}, {}},
        {{"--speed", "max", "--for", "1m", "--headless", "--simulate"}, {}},
        {{"--verbose", "--headless", "--speed", "max", "--simulate", "--for", "1m"}, {}},
        {{"--headless", "ctl", "status"}, "voltaro: ctl comes first, its command after it: voltaro ctl COMMAND"},
        // Two ways of running at once, in one line.
        {{"--show", "--headless"}, "voltaro: --show and --headless do not go together"},
        {{"--headless", "--background"}, "voltaro: --headless and --background do not go together"},
        {{"--simulate", "--background"}, "voltaro: --background is no option of a simulation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QTemporaryDir home;
        QProcess run;
        run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), home));
        run.start(QStringLiteral(VOLTARO_EXECUTABLE), c.arguments);
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString output = QString::fromUtf8(run.readAllStandardOutput());
        const QString errors = QString::fromUtf8(run.readAllStandardError());
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(run.exitCode(), 0) << errors.right(2000).toStdString();
            EXPECT_TRUE(output.contains(QLatin1String("Simulated 0.02 h"))) << output.right(500).toStdString();
        } else {
            EXPECT_EQ(run.exitCode(), 2);
            // One line, the last (the toolkit may have a word of its own first), not the help.
            EXPECT_TRUE(errors.trimmed().section(QLatin1Char('\n'), -1).startsWith(c.refusal)) << errors.toStdString();
            EXPECT_FALSE(errors.contains(QLatin1String("Usage:"))) << errors.toStdString();
            EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        }
    }
}

} // namespace
} // namespace voltaro
