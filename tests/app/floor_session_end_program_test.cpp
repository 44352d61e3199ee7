// `voltaro --simulate --headless` ended by SIGTERM (what a session's end sends) while the battery
// floor charges a nearly empty laptop, with no shutdown announced: the laptop may stay on at the login
// screen, and the dongle is let go of, passing power with no timer to end it. A plan sized to the
// limit, or any timer, would end with the output off and leave an awake laptop to run flat on its
// charger.
#include "support/program_run.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

TEST(FloorSessionEndProgramTest, SigtermAtTheFloorLetsGoOfTheDongle)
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

        EXPECT_TRUE(
            output.contains(QStringLiteral("Letting go of the Voltaro (the session ends): timer cleared, output on")))
            << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Leaving the Voltaro its own plan"))) << output.toStdString();
        EXPECT_TRUE(output.trimmed().endsWith(QStringLiteral("Voltaro left with its output on, timer none")))
            << output.toStdString();
    }
}

} // namespace
} // namespace voltaro
