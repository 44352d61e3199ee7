// `voltaro --simulate --speed` through the built program: the real-time factors that hold the limit
// on a busy machine run, any other is refused before anything starts, with a line that names the
// way to run faster.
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

} // namespace
} // namespace voltaro
