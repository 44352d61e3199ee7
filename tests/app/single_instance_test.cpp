// One Voltaro per session: two runs of the built executable on a private session bus, without a
// display (one with an offscreen window). The second hands its link over to the first and ends; the
// first keeps running.
#include "app/application_bus.h"
#include "support/private_bus.h"
#include "support/program_run.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

TEST(SingleInstanceTest, TheHandOverCallFollowsTheArguments)
{
    const struct {
        QStringList arguments;
        const char* method; // none: nothing to hand over
    } cases[] = {
        {{}, "Activate"},
        {{"--show"}, "Activate"},
        {{"voltaro://fleet/pair?p=abc"}, "Open"},
        {{"--show", "voltaro://x"}, "Open"},
        {{"--background"}, nullptr},
        {{"--headless"}, nullptr},
        {{"https://example.com"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto call = SingleInstance::handOverCall(c.arguments);
        ASSERT_EQ(call.has_value(), c.method != nullptr);
        if (!call)
            continue;
        EXPECT_EQ(call->member(), QString::fromLatin1(c.method));
        EXPECT_EQ(call->service(), QStringLiteral("com.voltaro.app"));
        EXPECT_EQ(call->path(), QStringLiteral("/com/voltaro/app"));
        EXPECT_EQ(call->interface(), QStringLiteral("org.freedesktop.Application"));
    }
    const auto open = SingleInstance::handOverCall({QStringLiteral("voltaro://fleet/pair?p=abc")});
    EXPECT_EQ(open->arguments().at(0).toStringList(), QStringList {QStringLiteral("voltaro://fleet/pair?p=abc")});
}

// The run that holds the session's name: the application without a window, or the demo.
struct FirstRun {
    const char* name;
    QStringList arguments;
    QString ready; // said once the name is taken
    QString stopped; // said at a clean stop
};

class SingleInstanceProcessTest : public ::testing::TestWithParam<FirstRun> {
protected:
    void SetUp() override
    {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus.start(why)) << why.toStdString();
        ASSERT_TRUE(home.isValid());
        environment = test::programEnvironment(bus.address(), home);
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::MergedChannels);
    }
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            if (!first.waitForFinished(20000))
                first.kill();
        }
    }

    // Reads the first run's output until a line contains `text`, for at most 30 s of real time.
    bool firstSays(const QString& text) { return test::readUntil(first, output, text, 30); }

    int second(const QStringList& arguments, QString* out = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VOLTARO_EXECUTABLE), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        if (out)
            *out = QString::fromUtf8(process.readAll());
        return process.exitCode();
    }

    test::PrivateBus bus {QStringLiteral("single-instance")};
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess first;
    QString output;
};

TEST_P(SingleInstanceProcessTest, ASecondStartHandsItsRequestToTheRunningOneAndEnds)
{
    first.start(QStringLiteral(VOLTARO_EXECUTABLE), GetParam().arguments);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(firstSays(GetParam().ready)) << output.toStdString();

    // A link it was started with and does not know is said on its terminal, not only in the log.
    if (GetParam().arguments.contains(QStringLiteral("voltaro:bogus-first"))) {
        EXPECT_TRUE(firstSays(QStringLiteral("Voltaro does not know the link voltaro:bogus-first; nothing was done")))
            << output.toStdString();
    }

    QString said;
    // A pairing link (its code "hello" in base64url) needs the window.
    EXPECT_EQ(second({QStringLiteral("voltaro://fleet/pair?p=aGVsbG8")}, &said), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("already running"))) << said.toStdString();
    EXPECT_TRUE(firstSays(QStringLiteral("a voltaro: link was handed over"))) << output.toStdString();
    // One it does not know is said as such, with nothing of its query.
    EXPECT_EQ(second({QStringLiteral("voltaro://fleet/elsewhere?code=k9q7z")}, &said), 0) << said.toStdString();
    EXPECT_TRUE(firstSays(QStringLiteral("Voltaro does not know the link voltaro://fleet/elsewhere; nothing was done")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("k9q7z"))) << output.toStdString();
    EXPECT_EQ(second({QStringLiteral("--show")}, &said), 0) << said.toStdString();
    EXPECT_TRUE(firstSays(QStringLiteral("asked to show itself"))) << output.toStdString();
    EXPECT_EQ(second({QStringLiteral("--background")}, &said), 0) << said.toStdString();

    // No display, and nobody asked it to stop: it is still there, and stops cleanly when asked.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(firstSays(GetParam().stopped)) << output.toStdString();
}

// With a window (a simulation's too) a link handed over reaches the window, which takes it.
TEST_F(SingleInstanceProcessTest, ALinkReachesTheWindowOfAWindowedSimulation)
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    first.setProcessEnvironment(environment);
    // Its log lines reach the terminal with --verbose only.
    first.start(QStringLiteral(VOLTARO_EXECUTABLE), {QStringLiteral("--simulate"), QStringLiteral("--verbose")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(firstSays(QStringLiteral("App entered foreground"))) << output.toStdString();

    QString said;
    EXPECT_EQ(second({QStringLiteral("voltaro://fleet/pair?p=aGVsbG8")}, &said), 0) << said.toStdString();
    EXPECT_TRUE(firstSays(QStringLiteral("A voltaro: link was handed over to the window"))) << output.toStdString();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    output += QString::fromUtf8(first.readAll());
    EXPECT_FALSE(output.contains(QStringLiteral("has no window"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("it needs the window"))) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Runs, SingleInstanceProcessTest,
    ::testing::Values(FirstRun {"headless", {QStringLiteral("--headless"), QStringLiteral("voltaro:bogus-first")},
                          QStringLiteral("keeping this computer's battery"), QStringLiteral("settings saved")},
        // The demo's first status line comes a simulated minute after its start, on the bus.
        FirstRun {"simulation",
            {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"),
                QStringLiteral("60")},
            QStringLiteral("] battery"), QStringLiteral("Voltaro left with ")}),
    [](const ::testing::TestParamInfo<FirstRun>& info) { return std::string(info.param.name); });

} // namespace
} // namespace voltaro
