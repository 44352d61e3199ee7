// `voltaro --simulate --headless` stopped during a held cut, under both readings of whether an
// output command ends the dongle's running timer: SIGTERM, what a session's end sends, SIGHUP, what
// closing the terminal sends, and Ctrl-C, the user quitting, all let go of it (a session's end with
// no shutdown may leave the laptop on for days with nobody watching, and every timer of the dongle
// ends with the output off), also well above the limit, where the engine would cut again were it
// still running when the let-go's output-on is answered.
#include "support/program_run.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

struct Case {
    int signal;
    bool outputCommandEndsTimer;
    const char* level;
    const char* limit;
    const char* leftWith;
};

TEST(DongleTimerExitTest, StoppingDuringACutLetsGoOfTheDongle)
{
    const Case cases[] = {
        {SIGTERM, false, "79", "80", "Voltaro left with its output on, timer none"},
        {SIGTERM, true, "79", "80", "Voltaro left with its output on, timer none"},
        {SIGHUP, false, "79", "80", "Voltaro left with its output on, timer none"},
        {SIGINT, false, "79", "80", "Voltaro left with its output on, timer none"},
        {SIGINT, true, "79", "80", "Voltaro left with its output on, timer none"},
        {SIGINT, false, "90", "60", "Voltaro left with its output on, timer none"},
        {SIGINT, true, "90", "60", "Voltaro left with its output on, timer none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << ", output command ends timer "
                                        << c.outputCommandEndsTimer << ", at " << c.level << "% of " << c.limit << "%");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcess run;
        run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home));
        QStringList arguments {
            "--simulate", "--headless", "--speed", "60", "--sim-level", c.level, "--sim-limit", c.limit};
        if (c.outputCommandEndsTimer)
            arguments << QStringLiteral("--sim-pio-ends-timer");
        run.start(QStringLiteral(VOLTARO_EXECUTABLE), arguments);
        ASSERT_TRUE(run.waitForStarted());
        QString output;
        // The cut at the limit comes within a few simulated minutes; the battery then takes some
        // 15 simulated minutes (15 s here) to fall to the resume level from just below the limit,
        // hours from well above it.
        ASSERT_TRUE(test::readUntil(run, output, QStringLiteral("| dongle off"), 120)) << output.toStdString();
        run.waitForReadyRead(2000);
        ::kill(static_cast<pid_t>(run.processId()), c.signal);
        ASSERT_TRUE(run.waitForFinished(60000)) << "the run did not end";
        output += QString::fromUtf8(run.readAllStandardOutput());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        // What the dongle was left with is the run's last line.
        EXPECT_TRUE(output.trimmed().endsWith(QString::fromLatin1(c.leftWith))) << output.toStdString();
    }
}

} // namespace
} // namespace voltaro
