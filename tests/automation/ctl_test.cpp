// The command line of `voltaro ctl`, and the launcher's actions that use it.
#include "automation/automation_ctl.h"

#include <QDBusConnection>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Runs ctl against a bus that is not there: a command it understands fails with 1 (nothing to
// call), one it does not understand with 2 before any call.
int exitCode(const QStringList& arguments, QString* error = nullptr)
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/voltaro-bus"), QStringLiteral("nowhere"));
    const int code = AutomationCtl::run(arguments, nowhere, outStream, errStream);
    if (error)
        *error = err;
    return code;
}

TEST(CtlTest, CommandsAndTheirArguments)
{
    const struct {
        QStringList arguments;
        int code;
    } rows[] = {
        {{"connect"}, 1},
        {{"start"}, 1},
        {{"stop"}, 1},
        {{"stop", "--buffered"}, 1},
        {{"limit", "70"}, 1},
        {{"limit", "0"}, 1}, // the range is the running application's to check
        {{"power-mode", "halfPD"}, 1},
        {{"buffered", "off"}, 1},
        {{"status"}, 1},
        {{"device-json"}, 1},
        {{"scheduler-json"}, 1},
        {{}, 2},
        {{"limit"}, 2},
        {{"limit", "70%"}, 2},
        {{"limit", "70", "80"}, 2},
        {{"stop", "--soft"}, 2},
        {{"power-mode", "full"}, 2},
        {{"buffered", "yes"}, 2},
        {{"start", "now"}, 2},
        {{"reboot"}, 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(exitCode(row.arguments), row.code) << row.arguments.join(' ').toStdString();
    QString error;
    EXPECT_EQ(exitCode({"status"}, &error), 1);
    EXPECT_EQ(error, QStringLiteral("voltaro ctl: no session bus to reach Voltaro on\n"));
    EXPECT_EQ(exitCode({"--help"}), 0);
}

TEST(CtlTest, TheLauncherActionsStartAndStopChargingThroughCtl)
{
    QFile file(QStringLiteral(VOLTARO_DESKTOP_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    // The template: the installed program's path takes the place of @VOLTARO_EXEC@ at install time.
    static const QRegularExpression action(
        QStringLiteral("^\\[Desktop Action ([a-z-]+)\\]\\nName=([^\\n]+)\\nExec=@VOLTARO_EXEC@ ctl ([^\\n]+)$"),
        QRegularExpression::MultilineOption);
    QStringList names;
    for (auto it = action.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        names << match.captured(2);
        EXPECT_EQ(exitCode(match.captured(3).split(' ')), 1) << match.captured(0).toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(
            QStringLiteral("^Actions=.*%1;").arg(match.captured(1)), QRegularExpression::MultilineOption)))
            << "action not listed: " << match.captured(1).toStdString();
    }
    EXPECT_EQ(names, (QStringList {"Start Charging", "Stop Charging"}));
}

} // namespace
} // namespace voltaro
