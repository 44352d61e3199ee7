// `voltaro --simulate --headless --speed max` through the built program, run after run in the same
// folders as a user runs it: the limit a run is given, and the figures of a run of faults with a
// schedule stored.
#include "support/private_bus.h"
#include "support/program_run.h"
#include "support/stand_in_logind.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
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

// The limits named by a run's charge event notices, one per notice.
QList<int> noticedLimits(const QString& output)
{
    static const QRegularExpression notice(
        QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] Charging (?:started|stopped)[^\n]* at \d+% \(limit (\d+)%\)$)"),
        QRegularExpression::MultilineOption);
    QList<int> limits;
    for (auto it = notice.globalMatch(output); it.hasNext();)
        limits << it.next().captured(1).toInt();
    return limits;
}

// Each run in one home says its own charge events and none of an earlier run's: a run that went
// hours ahead of the real time is followed by runs whose events come after its own, and a history
// whose last event by date is not the last one recorded (left by runs whose clocks went back)
// replays nothing.
TEST(SimulationProgramTest, ARunSaysOnlyItsOwnChargeEvents)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString history
        = home.filePath(QStringLiteral("XDG_STATE_HOME/voltaro/simulation/state/charge_history.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(history).absolutePath()));
    // Recorded second but dated first, at a limit no run here is given.
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch()) - 978307200.0;
    QFile file(history);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(
        QJsonObject {{"chargeEventLog",
                         QJsonArray {QJsonObject {{"date", now - 7200}, {"kind", "chargingStarted"},
                                         {"batteryLevel", 40}, {"target", 61}, {"lowPower", false}, {"serial", 2}},
                             QJsonObject {{"date", now - 3600}, {"kind", "chargingStopped"}, {"batteryLevel", 61},
                                 {"target", 61}, {"lowPower", false}, {"serial", 1}}}},
            {"nextSerial", 3}})
                   .toJson());
    file.close();

    const struct {
        QStringList arguments;
        int limit;
    } runs[] = {
        {{"--for", "40m"}, 80}, {{"--for", "2h", "--sim-limit", "70"}, 70}, {{"--for", "1h", "--sim-limit", "75"}, 75}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.arguments.join(' ').toStdString());
        const QString output = simulate(home, run.arguments);
        // Each run starts the laptop at 50 %, below its limit, and each one before it ended with the
        // charge stopped: the first charge is a new one.
        EXPECT_TRUE(output.contains(QStringLiteral("Charging started at 50% (limit %1%)").arg(run.limit)))
            << output.toStdString();
        const QList<int> limits = noticedLimits(output);
        for (int limit : limits)
            EXPECT_EQ(limit, run.limit) << output.toStdString();
    }
}

// Sets a daily schedule (base 50 %, top-up 90 %) at `at` in the first settings record, in both keys
// that hold it, as the schedule editor leaves it.
bool storeDailySchedule(const QString& defaultsPath, QTime at)
{
    QFile in(defaultsPath);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QJsonObject defaults = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    const QJsonObject entry {{"content", ""}, {"hour", at.hour()}, {"minute", at.minute()}, {"baseLevel", 50},
        {"topupLevel", 90}, {"active", true}, {"overnightChargingEnabled", false}, {"forcePDMode1", false},
        {"onlyOneTime", false}};
    QJsonArray week;
    for (int day = 0; day < 7; ++day)
        week.append(QJsonArray {entry});
    int changed = 0;
    for (const char* key : {"VoltaroSettings", "settings"}) {
        QJsonObject value = defaults.value(QLatin1String(key)).toObject();
        QJsonArray records
            = QJsonDocument::fromJson(QByteArray::fromBase64(value.value("v").toString().toLatin1())).array();
        if (records.isEmpty())
            continue;
        QJsonObject first = records[0].toObject();
        first["weekScheduleArray"] = week;
        records[0] = first;
        value["v"] = QString::fromLatin1(QJsonDocument(records).toJson(QJsonDocument::Compact).toBase64());
        defaults[QLatin1String(key)] = value;
        ++changed;
    }
    QFile out(defaultsPath);
    return changed == 2 && out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && out.write(QJsonDocument(defaults).toJson()) > 0;
}

// The `Chaos:` line judges each minute against the level in force, as the status line names it: a
// night at the schedule's base below the stored limit, and the morning's charge to its top-up above
// it, are what the user asked for, not faults.
TEST(SimulationProgramTest, ChaosFiguresJudgeAScheduleByTheLevelItHolds)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_FALSE(simulate(home, {QStringLiteral("--for"), QStringLiteral("5m")}).isEmpty());
    // The schedule's time half a day ahead: a night at the base, then the top-up before it.
    const QDateTime due = QDateTime::currentDateTimeUtc().addSecs(12 * 3600);
    ASSERT_TRUE(
        storeDailySchedule(home.filePath(QStringLiteral("XDG_STATE_HOME/voltaro/simulation/config/defaults.json")),
            QTime(due.time().hour(), due.time().minute())));

    // Faults rare enough that the run has few, if any.
    const QString output = simulate(home, {"--for", "13h", "--sim-chaos", "0.05:3"});
    ASSERT_TRUE(output.contains(QStringLiteral("| limit 50% (schedule) |"))) << output.right(3000).toStdString();
    ASSERT_TRUE(output.contains(QStringLiteral("| limit 90% (schedule) |"))) << output.right(3000).toStdString();
    static const QRegularExpression figures(QStringLiteral(
        R"(charging above limit \+ 1% ([\d.]+) min.* with the link up and ([\d.]+) min with the link down, below the )"
        R"(allowed drop on the adapter and not charging ([\d.]+) min)"));
    const auto match = figures.match(output);
    ASSERT_TRUE(match.hasMatch()) << output.right(3000).toStdString();
    EXPECT_LT(match.captured(1).toDouble() + match.captured(2).toDouble(), 1.0) << match.captured(0).toStdString();
    EXPECT_LT(match.captured(3).toDouble(), 1.0) << match.captured(0).toStdString();
}

// The demo's laptop is simulated: the real computer's login manager is asked for no lock (no idle
// lock keeps the computer awake, no delay lock holds its sleeps), and a computer without a system
// bus hears nothing about one.
TEST(SimulationProgramTest, ARunTakesNoLockOfTheRealComputer)
{
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateBus system(QStringLiteral("simulation-system"));
    QString why;
    ASSERT_TRUE(system.start(why)) << why.toStdString();
    test::StandInLogind logind;
    ASSERT_TRUE(system.server().registerObject(
        kLogindPath, &logind, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(system.server().registerService(kLogindService));

    for (const QString& systemBus : {QStringLiteral("unix:path=/nonexistent"), system.address()}) {
        SCOPED_TRACE(systemBus.toStdString());
        QTemporaryDir home;
        QProcess run;
        auto environment = test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // Hours of control, through the engine's start and the dongle's cuts.
        run.start(QStringLiteral(VOLTARO_EXECUTABLE),
            {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"),
                QStringLiteral("max"), QStringLiteral("--for"), QStringLiteral("6h"), QStringLiteral("--sim-level"),
                QStringLiteral("85"), QStringLiteral("--sim-limit"), QStringLiteral("80")});
        // The stand-in answers on this thread: calls are served while the program runs.
        QElapsedTimer clock;
        clock.start();
        while (!run.waitForFinished(20) && clock.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(run.state(), QProcess::NotRunning);
        // Calls still on their way.
        for (clock.restart(); clock.elapsed() < 500;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString output = QString::fromUtf8(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << output.right(2000).toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Charge control started"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("logind"), Qt::CaseInsensitive)) << output.toStdString();
        EXPECT_EQ(logind.lockCount(), 0u)
            << logind.lock(0).what.toStdString() << " " << logind.lock(0).mode.toStdString();
    }
}

} // namespace
} // namespace voltaro
