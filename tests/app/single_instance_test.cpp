// One Voltaro per session: two runs of the built executable on a private session bus, without a
// display. The second hands its link over to the first and ends; the first keeps running.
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

class SingleInstanceProcessTest : public ::testing::Test {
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
        process.start(QStringLiteral(VOLTARO_EXECUTABLE), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    }

    test::PrivateBus bus {QStringLiteral("single-instance")};
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess first;
    QString output;
};

TEST_F(SingleInstanceProcessTest, ASecondStartHandsItsLinkToTheRunningOneAndEnds)
{
    first.start(QStringLiteral(VOLTARO_EXECUTABLE), {QStringLiteral("--headless")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(firstSays(QStringLiteral("keeping this computer's battery"))) << output.toStdString();

    QString said;
    EXPECT_EQ(second({QStringLiteral("voltaro://fleet/elsewhere")}, &said), 0);
    EXPECT_TRUE(said.contains(QStringLiteral("already running"))) << said.toStdString();
    EXPECT_TRUE(firstSays(QStringLiteral("a voltaro: link was handed over"))) << output.toStdString();
    EXPECT_EQ(second({QStringLiteral("--show")}), 0);
    EXPECT_TRUE(firstSays(QStringLiteral("asked to show itself"))) << output.toStdString();

    // No display, and nobody asked it to stop: it is still there, and stops cleanly when asked.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(firstSays(QStringLiteral("settings saved"))) << output.toStdString();
}

} // namespace
} // namespace voltaro
