// `voltaro --simulate --headless` as a user runs it, as fast as it goes: once control is steady
// the terminal shows a few dozen lines an hour (status lines when they change, and the notices,
// which are also all the journal gets), never the log files' detail.
#include "support/program_run.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

constexpr int kMostLinesAnHour = 36;

struct Case {
    QStringList arguments;
    int limit;
};

TEST(ConsoleSteadyHourTest, SteadyControlPrintsAFewDozenLinesAnHour)
{
    const Case cases[] = {
        {{"--sim-level", "50", "--sim-limit", "80"}, 80},
        {{"--sim-level", "85", "--sim-limit", "70"}, 70},
        {{"--sim-level", "79", "--sim-limit", "80", "--sim-model", "ffaa"}, 80},
        {{"--sim-level", "40", "--sim-limit", "70", "--sim-dongles", "3"}, 70},
    };
    static const QRegularExpression statusShape(QStringLiteral(R"(^\[(\d+):(\d\d):\d\d\] battery\s+(\d+)(?:\.\d)?%)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcess run;
        run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home));
        run.start(QStringLiteral(VOLTARO_EXECUTABLE),
            QStringList {"--simulate", "--headless", "--speed", "max", "--for", "4h"} + c.arguments);
        ASSERT_TRUE(run.waitForFinished(300000)) << "the run did not end";
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

        // From the first status line at or after 2 h to the first at or after 3 h (a status line
        // comes at least every ten minutes): the lines of that stretch, per hour.
        qsizetype from = -1;
        qsizetype to = -1;
        int fromMinute = 0;
        int toMinute = 0;
        int level = -1;
        for (qsizetype i = 0; i < lines.size() && to < 0; ++i) {
            const auto match = statusShape.match(lines[i]);
            if (!match.hasMatch())
                continue;
            const int minute = match.captured(1).toInt() * 60 + match.captured(2).toInt();
            if (from < 0 && minute >= 120) {
                from = i;
                fromMinute = minute;
            } else if (from >= 0 && minute >= 180) {
                to = i;
                toMinute = minute;
                level = match.captured(3).toInt();
            }
        }
        ASSERT_GE(from, 0) << lines.join('\n').toStdString();
        ASSERT_GT(to, from) << lines.join('\n').toStdString();
        const QStringList stretch = lines.mid(from, to - from);
        const double perHour = stretch.size() * 60.0 / (toMinute - fromMinute);
        EXPECT_LE(perHour, kMostLinesAnHour) << stretch.join('\n').toStdString();
        EXPECT_NEAR(level, c.limit, 5) << "control was not steady at the limit";
        for (const QString& line : stretch)
            EXPECT_FALSE(line.contains(QStringLiteral("AT: ")) || line.contains(QStringLiteral("STAT")))
                << "detail on the terminal: " << line.toStdString();
    }
}

} // namespace
} // namespace voltaro
