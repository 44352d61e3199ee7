// `voltaro --simulate --headless` ended by SIGTERM (what a session's end sends) while the battery
// floor charges a nearly empty laptop, with no shutdown announced: the laptop may stay on at the login
// screen, and the plan left in the dongle is the awake plan's longest charge window, never one sized to
// the limit, which would end with the output off and leave an awake laptop to run flat on its charger.
#include "support/program_run.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

TEST(FloorSessionEndProgramTest, SigtermAtTheFloorLeavesTheLongestChargeWindow)
{
    for (const char* limit : {"50", "80"}) {
        SCOPED_TRACE(limit);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcess run;
        run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home));
        run.start(QStringLiteral(VOLTARO_EXECUTABLE),
            {"--simulate", "--headless", "--verbose", "--speed", "10", "--sim-level", "2", "--sim-limit", limit});
        ASSERT_TRUE(run.waitForStarted());
        QString output;
        ASSERT_TRUE(test::readUntil(run, output, QStringLiteral("Charging started at"), 120)) << output.toStdString();
        ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
        ASSERT_TRUE(run.waitForFinished(60000)) << "the run did not end";
        output += QString::fromUtf8(run.readAllStandardOutput());
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

        static const QRegularExpression left(
            QStringLiteral(R"(Leaving the Voltaro its own plan \(the session ends\): AT\+TMON(\d+) AT\+PWMT1)"));
        const auto match = left.match(output);
        ASSERT_TRUE(match.hasMatch()) << output.toStdString();
        // The dongle's longest timer, some 18 hours: charging from 2 % to the limit takes an hour or two.
        EXPECT_EQ(match.captured(1).toInt(), 65535) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Voltaro left with its output on, timer on-timer")))
            << output.toStdString();
    }
}

} // namespace
} // namespace voltaro
