// The terminal of the built program as a person reads it: the notices with the run's own time and
// their text only (no marks, files or functions of the log files), and first words that say what
// is really missing (a display, the Bluetooth service). Runs of `voltaro` on private buses.
#include "app/app_runner.h"
#include "app/composition_root.h"
#include "app/status_line_gate.h"
#include "common/settings_store.h"
#include "platform/system/fake_sound_output.h"
#include "support/private_bus.h"
#include "support/program_run.h"
#include "support/sysfs_fixture.h"
#include "support/virtual_time.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

QStringList simulate(const QStringList& arguments, QString& errors)
{
    QTemporaryDir home;
    if (!home.isValid())
        return {};
    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home));
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        QStringList {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"),
            QStringLiteral("max")}
            + arguments);
    if (!run.waitForFinished(300000) || run.exitCode() != 0) {
        errors = QString::fromUtf8(run.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// "[01:02:03] text": hours, minutes and seconds of the run, as the status lines count them.
std::optional<int> noticeSeconds(const QString& line)
{
    static const QRegularExpression shape(QStringLiteral(R"(^\[(\d\d):(\d\d):(\d\d)\] \S)"));
    const auto match = shape.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}

TEST(TerminalTest, NoticesReadAsAPersonReadsThem)
{
    struct Case {
        QStringList arguments;
        int seconds;
    };
    const Case cases[] = {
        {{"--for", "3h", "--sim-level", "50", "--sim-limit", "80"}, 3 * 3600},
        {{"--for", "2h", "--sim-level", "85", "--sim-limit", "70", "--sim-dongles", "2"}, 2 * 3600},
        {{"--for", "2h", "--sim-level", "60", "--sim-limit", "75", "--sim-model", "ffaa"}, 2 * 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QString errors;
        const QStringList lines = simulate(c.arguments, errors);
        ASSERT_FALSE(lines.isEmpty()) << errors.toStdString();
        const QString all = lines.join('\n');
        int notices = 0;
        int last = 0;
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains(QStringLiteral(".cpp:")) || line.contains(QStringLiteral("::")))
                << "a source file or function on the terminal: " << line.toStdString();
            EXPECT_FALSE(line.startsWith(QStringLiteral("🔴"))) << line.toStdString();
            const auto at = noticeSeconds(line);
            if (!at)
                continue;
            ++notices;
            // Simulated time since the start, in order, within the run.
            EXPECT_GE(*at, last) << line.toStdString();
            EXPECT_LE(*at, c.seconds) << line.toStdString();
            last = *at;
        }
        EXPECT_GE(notices, 2) << all.toStdString();
        EXPECT_TRUE(all.contains(QRegularExpression(
            QStringLiteral(R"(^\[00:0\d:\d\d\] Connected to Voltaro)"), QRegularExpression::MultilineOption)))
            << all.toStdString();
        // A calm world: once control has started, the link stays up.
        const qsizetype started = all.indexOf(QStringLiteral("Charge control started with "));
        ASSERT_GE(started, 0) << all.toStdString();
        EXPECT_FALSE(all.mid(started).contains(QStringLiteral("Disconnected from"))) << all.toStdString();
        // Each link that comes up is named after the dongle it went to: control runs with the one
        // the terminal last said it connected to.
        const qsizetype connected = all.lastIndexOf(QStringLiteral("Connected to "), started);
        ASSERT_GE(connected, 0) << all.toStdString();
        EXPECT_EQ(all.mid(connected + 13).section(QLatin1Char('\n'), 0, 0),
            all.mid(started + 28).section(QLatin1Char(','), 0, 0))
            << all.toStdString();
    }
}

// The demo as `make run` starts it, with a window (offscreen here), on a session bus: its terminal
// gets only what went wrong before the log opened (here a damaged settings file), while the run
// connects, charges and stops; all that goes to the journal and the log files alone.
// While the demo charges, a status line comes when something a user reads changes (the whole
// percent, the state, the dongle, the limit) or after ten quiet minutes, never for the last
// command alone; and the last command it names switched something (not the deadline told with
// each level).
TEST(TerminalTest, StatusLinesComeWhenWhatAUserReadsChanges)
{
    QString errors;
    const QStringList lines = simulate({"--for", "2h", "--sim-level", "50", "--sim-limit", "80"}, errors);
    ASSERT_FALSE(lines.isEmpty()) << errors.toStdString();
    static const QRegularExpression status(
        QStringLiteral(R"(^\[(\d+):(\d\d):\d\d\] battery\s+(\d+)(?:\.\d)?%\s+\S+ W (.*?)\s*\| last (\S+)(.*)$)"));
    QString lastKey;
    QString lastLine;
    int lastMinute = -100;
    int shown = 0;
    for (const QString& line : lines) {
        const auto match = status.match(line);
        if (!match.hasMatch())
            continue;
        ++shown;
        const QString key = QString::number(match.captured(3).toInt() / 5) + '|' + match.captured(4).simplified() + '|'
            + match.captured(6);
        const int minute = match.captured(1).toInt() * 60 + match.captured(2).toInt();
        EXPECT_TRUE(key != lastKey || minute - lastMinute >= 10) << "a line that says nothing new:\n"
                                                                 << lastLine.toStdString() << "\n"
                                                                 << line.toStdString();
        EXPECT_FALSE(match.captured(5).startsWith(QStringLiteral("AT+LDLN"))) << line.toStdString();
        lastKey = key;
        lastLine = line;
        lastMinute = minute;
    }
    EXPECT_GE(shown, 6) << "from 50 % to the limit, a line for each step of five percent\n"
                        << lines.join('\n').toStdString();
}

// Against the line last shown a minute before: what makes a new line is what a user reads.
TEST(TerminalTest, AStatusLineIsShownWhenWhatAUserReadsChanges)
{
    const QString shown = QStringLiteral(
        "[00:10:00] battery  76.9%  +45.0 W charging               | dongle on PD2    | limit 80% | last AT+PWMT1");
    struct Case {
        const char* what;
        const char* line;
        bool show;
    };
    const Case cases[] = {
        {"the last command alone",
            "[00:11:00] battery  76.9%  +45.0 W charging               | dongle on PD2    | limit 80% | last "
            "AT+LDLN07608002340",
            false},
        {"the tenths and the watts",
            "[00:11:00] battery  76.2%  +44.1 W charging               | dongle on PD2    | limit 80% | last AT+PWMT1",
            false},
        {"the whole percent alone",
            "[00:11:00] battery  77.0%  +45.0 W charging               | dongle on PD2    | limit 80% | last AT+PWMT1",
            false},
        {"a step of five percent",
            "[00:11:00] battery  80.0%  +45.0 W charging               | dongle on PD2    | limit 80% | last AT+PWMT1",
            true},
        {"the dongle's state",
            "[00:11:00] battery  76.9%   -8.0 W on battery             | dongle off PD2   | limit 80% | last AT+PWMT2",
            true},
        {"how long the link has been down",
            "[00:11:00] battery  76.9%  +45.0 W charging               | dongle on PD2    | limit 80% | last AT+PWMT1 "
            "| "
            "no link to the dongle for 0h06m: the limit is not held",
            true},
        {"the limit",
            "[00:11:00] battery  76.9%  +45.0 W charging               | dongle on PD2    | limit 90% (schedule) | "
            "last "
            "AT+PWMT1",
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StatusLineGate gate;
        ASSERT_TRUE(gate.shouldShow(shown, 600));
        EXPECT_EQ(gate.shouldShow(QString::fromUtf8(c.line), 660), c.show);
    }
    StatusLineGate gate;
    gate.shouldShow(shown, 600);
    EXPECT_TRUE(gate.shouldShow(shown, 600 + StatusLineGate::kQuietInterval)) << "ten quiet minutes";
    const auto down = [](const char* clock, const char* minutes) {
        return QStringLiteral("[%1] battery  76.9%   -8.0 W on battery             | dongle off PD2   | limit 80% | "
                              "last AT+PWMT0 | no link to the dongle for 0h%2m: the limit is not held")
            .arg(QLatin1String(clock), QLatin1String(minutes));
    };
    StatusLineGate linkDown;
    ASSERT_TRUE(linkDown.shouldShow(down("00:10:00", "05"), 600));
    EXPECT_FALSE(linkDown.shouldShow(down("00:11:00", "06"), 660)) << "only the link's time down moved";
}

TEST(TerminalTest, AWindowRunPrintsOnlyTheWarningsOfItsFirstMoments)
{
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateBus bus {QStringLiteral("terminal-window")};
    QString why;
    ASSERT_TRUE(bus.start(why)) << why.toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString demo = home.filePath(QStringLiteral("XDG_STATE_HOME/voltaro/simulation"));
    ASSERT_TRUE(QDir().mkpath(demo + QStringLiteral("/config")));
    QFile damaged(demo + QStringLiteral("/config/defaults.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{not json");
    damaged.close();
    auto environment = test::programEnvironment(bus.address(), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // As a desktop session has it (the toolkit says so on the terminal otherwise).
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        {QStringLiteral("--simulate"), QStringLiteral("--speed"), QStringLiteral("60"), QStringLiteral("--sim-level"),
            QStringLiteral("50"), QStringLiteral("--sim-limit"), QStringLiteral("80")});
    ASSERT_TRUE(run.waitForStarted());
    const auto logged = [&] {
        QString all;
        for (const QString& name : QDir(demo + QStringLiteral("/state/VoltaroLog")).entryList(QDir::Files)) {
            QFile file(demo + QStringLiteral("/state/VoltaroLog/") + name);
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    };
    QString output;
    bool charging = false;
    for (int i = 0; i < 600 && !charging && run.state() == QProcess::Running; ++i) {
        run.waitForReadyRead(100);
        output += QString::fromUtf8(run.readAll());
        charging = logged().contains(QStringLiteral("Charging started at"));
    }
    // A few simulated minutes more, each of which a terminal without a window would have a line for.
    for (int i = 0; i < 40 && run.state() == QProcess::Running; ++i)
        run.waitForReadyRead(100);
    ::kill(static_cast<pid_t>(run.processId()), SIGINT);
    ASSERT_TRUE(run.waitForFinished(60000));
    output += QString::fromUtf8(run.readAll());
    ASSERT_TRUE(charging) << output.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();

    const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
    static const QRegularExpression early(QStringLiteral(R"(^\[00:00:00\] (WARNING|ERROR) \(\w+\): )"));
    for (const QString& line : lines)
        EXPECT_TRUE(early.match(line).hasMatch()) << "on the terminal of a window run: " << line.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("ERROR (UserDefaults): Could not read ")), 1) << output.toStdString();
    EXPECT_TRUE(logged().contains(QStringLiteral("Charge control stopped"))) << "the journal's lines went nowhere";
}

// The demo without a window, stopped with Ctrl-C: every line that carries the run's time carries it
// in one form, and they come in time order to the last ones, the stop's.
TEST(TerminalTest, AStoppedDemoReadsInOneClockInTimeOrder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home));
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"), QStringLiteral("60"),
            QStringLiteral("--sim-level"), QStringLiteral("50"), QStringLiteral("--sim-limit"), QStringLiteral("80")});
    QString output;
    const bool charging = test::readUntil(run, output, QStringLiteral("Charging started at"), 120);
    // Past a status line, into the middle of the simulated minute after it (half a real second).
    const bool status = test::readUntil(run, output, QStringLiteral("] battery "), 120);
    run.waitForFinished(500);
    ::kill(static_cast<pid_t>(run.processId()), SIGINT);
    ASSERT_TRUE(run.waitForFinished(60000));
    output += QString::fromUtf8(run.readAll());
    ASSERT_TRUE(charging && status) << output.toStdString();
    const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
    ASSERT_TRUE(output.contains(QStringLiteral("] Charge control stopped"))) << output.toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Voltaro left with "))) << output.toStdString();

    // Either form a clock may take, read as seconds of the run.
    static const QRegularExpression stamp(QStringLiteral(R"(^\[(\d+):(\d\d)(?::(\d\d))?\] )"));
    int last = 0;
    QString lastLine;
    for (const QString& line : lines) {
        const auto match = stamp.match(line);
        if (!match.hasMatch())
            continue;
        EXPECT_FALSE(match.captured(3).isEmpty()) << "another clock: " << line.toStdString();
        const int at = match.captured(3).isEmpty()
            ? (match.captured(1).toInt() * 60 + match.captured(2).toInt()) * 60
            : match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
        EXPECT_GE(at, last) << lastLine.toStdString() << "\n" << line.toStdString();
        last = std::max(last, at);
        lastLine = line;
    }
}

// A simulated day of faults, its stdout and stderr together, holds what a person reads and nothing
// of the log files, the toolkit or the log writer: status lines, the faults, the notices and the
// closing lines. A run of malformed replies is an error once, and the last status line is not said
// twice.
TEST(TerminalTest, ADayOfFaultsTellsEachThingOnce)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home));
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"), QStringLiteral("max"),
            QStringLiteral("--for"), QStringLiteral("1d"), QStringLiteral("--sim-chaos"), QStringLiteral("4:1")});
    ASSERT_TRUE(run.waitForFinished(300000)) << "the run did not end";
    const QStringList lines = QString::fromUtf8(run.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(run.exitCode(), 0) << lines.join('\n').toStdString();
    const QString all = lines.join('\n');

    static const QRegularExpression person(QStringLiteral(
        R"(^(\[\d+:\d\d:\d\d\] battery|\[\d\d:\d\d:\d\d\] |chaos: (start|end) |Voltaro simulation: |Voltaro left with |Chaos: |Simulated ))"));
    // What a status line says apart from the clock, the tenths and the watts, and its minute.
    static const QRegularExpression status(
        QStringLiteral(R"(^\[(\d+):(\d\d):\d\d\] battery\s+(\d+)(?:\.\d)?%\s+\S+ W (.*)$)"));
    int replyFaults = 0;
    int malformedErrors = 0;
    QStringList statusKeys;
    QList<int> statusMinutes;
    for (const QString& line : lines) {
        EXPECT_TRUE(person.match(line).hasMatch()) << "not for a person: " << line.toStdString();
        if (line.startsWith(QStringLiteral("chaos: start garbled-replies"))
            || line.startsWith(QStringLiteral("chaos: start truncated-replies")))
            ++replyFaults;
        if (line.contains(QStringLiteral("ERROR (BLE): Malformed OK+")))
            ++malformedErrors;
        if (const auto match = status.match(line); match.hasMatch()) {
            statusKeys << match.captured(3) + QLatin1Char('|') + match.captured(4).simplified();
            statusMinutes << match.captured(1).toInt() * 60 + match.captured(2).toInt();
        }
    }
    ASSERT_GT(malformedErrors, 0) << "this world has no malformed replies any more: pick another seed\n"
                                  << all.toStdString();
    // Once when a run of them starts, not once a reply.
    EXPECT_LE(malformedErrors, replyFaults) << all.toStdString();
    // The line at the stop says something new, or comes after the ten quiet minutes.
    ASSERT_GE(statusKeys.size(), 2);
    const auto last = statusKeys.size() - 1;
    EXPECT_TRUE(statusKeys[last] != statusKeys[last - 1] || statusMinutes[last] - statusMinutes[last - 1] >= 10)
        << lines.mid(lines.size() - 8).join('\n').toStdString();
}

// A simulation without a session bus runs on, unreached by `voltaro ctl`: a warning, said once. Only
// a run as fast as the machine allows ends with what it cost; one on the clock says nothing of it.
TEST(TerminalTest, ASimulationWithoutASessionBusWarnsOnceAndOnlyAFastRunCountsItsCost)
{
    struct Case {
        QStringList arguments;
        bool reachedByBus; // a run in real time publishes its interface; one in virtual time has no loop for it
        bool cost;
    };
    const Case cases[] = {
        {{"--speed", "100", "--for", "3m"}, true, false},
        {{"--speed", "max", "--for", "3m"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcess run;
        run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), home));
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral(VOLTARO_EXECUTABLE),
            QStringList {QStringLiteral("--simulate"), QStringLiteral("--headless")} + c.arguments);
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString output = QString::fromUtf8(run.readAll());
        ASSERT_EQ(run.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("ERROR"))) << output.toStdString();
        EXPECT_EQ(output.count(QStringLiteral("WARNING (APP): voltaro ctl cannot reach this run: no session bus")),
            c.reachedByBus ? 1 : 0)
            << output.toStdString();
        EXPECT_EQ(output.count(QStringLiteral(" simulated hours per CPU-second")), c.cost ? 1 : 0)
            << output.toStdString();
    }
}

// `voltaro --headless` says the battery's own power where the level is: a laptop on battery gives
// what it draws (as a simulation's line does); a computer without a battery (a desktop, a mouse's
// battery only) says that no battery is found, not an unknown level on battery.
TEST(TerminalTest, TheStatusLineSaysTheBatterysOwnPower)
{
    struct Case {
        const char* fixture;
        QString line; // the first status line, from its level on
        QString never;
    };
    const Case cases[] = {
        // 8.346 W out of the battery (power_now), the adapter offline.
        {"laptop_bat0_ac", QStringLiteral(R"(battery +\d+\.\d%  +-8\.3 W on battery +\| dongle )"),
            QStringLiteral("+0.0 W")},
        {"desktop_no_battery", QStringLiteral(R"(no battery found +[-+]\d+\.\d W +\| dongle )"),
            QStringLiteral("on battery")},
    };
    // The runs go side by side: the first status line comes a minute after the start (the run's
    // clock is the real one).
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const Case& c : cases) {
        auto& home = homes.emplace_back(std::make_unique<QTemporaryDir>());
        ASSERT_TRUE(home->isValid());
        const QString sysfs
            = test::copySysfsFixture(QString::fromLatin1(c.fixture), home->filePath(QStringLiteral("sys")));
        auto environment = test::programEnvironment(QStringLiteral("unix:path=/nonexistent"), *home);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        environment.insert(QStringLiteral("VOLTARO_SYSFS_ROOT"), sysfs);
        auto& run = runs.emplace_back(std::make_unique<QProcess>());
        run->setProcessEnvironment(environment);
        run->setProcessChannelMode(QProcess::MergedChannels);
        run->start(QStringLiteral(VOLTARO_EXECUTABLE), {QStringLiteral("--headless")});
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.fixture);
        QProcess& run = *runs[i];
        QString output;
        const bool said = test::readUntil(run, output, QStringLiteral("[00:01:"), 120);
        ::kill(static_cast<pid_t>(run.processId()), SIGINT);
        ASSERT_TRUE(run.waitForFinished(30000));
        output += QString::fromUtf8(run.readAll());
        ASSERT_TRUE(said) << output.toStdString();
        EXPECT_TRUE(output.contains(
            QRegularExpression(QStringLiteral(R"(^\[00:01:\d\d\] )") + c.line, QRegularExpression::MultilineOption)))
            << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("battery   ?"))) << output.toStdString();
        EXPECT_FALSE(output.contains(c.never)) << output.toStdString();
    }
}

// The first words of a run that cannot do everything say what is missing.
TEST(TerminalTest, FirstWordsNameWhatIsMissing)
{
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    struct Case {
        const char* name;
        QStringList arguments;
        QString says;
    };
    const Case cases[] = {
        {"no display", {}, QStringLiteral("no display found")},
        // The system bus is a private one that no Bluetooth service owns a name on.
        {"no BlueZ", {QStringLiteral("--headless")},
            QStringLiteral("Bluetooth: the BlueZ service (bluetoothd) is not running")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PrivateBus session {QStringLiteral("terminal-session")};
        test::PrivateBus system {QStringLiteral("terminal-system")};
        QString why;
        ASSERT_TRUE(session.start(why)) << why.toStdString();
        ASSERT_TRUE(system.start(why)) << why.toStdString();
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        auto environment = test::programEnvironment(session.address(), home);
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), system.address());
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral(VOLTARO_EXECUTABLE), c.arguments);
        QString output;
        const bool said = test::readUntil(run, output, c.says, 60);
        run.terminate();
        run.waitForFinished(30000);
        output += QString::fromUtf8(run.readAll());
        EXPECT_TRUE(said) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("this build has no window"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("is BlueZ running?"))) << output.toStdString();
        // What is missing is said in one line, and nothing of the toolkit's own comes with it.
        static const QRegularExpression person(QStringLiteral(
            R"(^(\[\d+:\d\d:\d\d\] (battery|no battery found)|\[\d\d:\d\d:\d\d\] \S|Voltaro |Bluetooth: |Sound alarm: |$))"));
        EXPECT_EQ(output.count(c.says), 1) << output.toStdString();
        EXPECT_LE(output.count(QStringLiteral("bluetoothd")), 1) << output.toStdString();
        for (const QString& line : output.split('\n'))
            EXPECT_TRUE(person.match(line).hasMatch()) << "not for a person: " << line.toStdString();
        // An error on the terminal says so and where it comes from, not which function logged it.
        for (const QString& line : output.split('\n')) {
            if (line.contains(QStringLiteral("ERROR"))) {
                EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] ERROR \(\w+\): )"))))
                    << line.toStdString();
            }
        }
    }
}

// A session bus without a notification service: the start says once that notifications will not
// show, and the battery floor's notification that then cannot be shown adds no error of its own.
TEST(TerminalTest, NotificationsThatCannotShowAreSaidOnceAtTheStart)
{
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateBus session {QStringLiteral("terminal-notifications")};
    QString why;
    ASSERT_TRUE(session.start(why)) << why.toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(session.address(), home));
    run.setProcessChannelMode(QProcess::MergedChannels);
    // In real time, sped up: the bus answers only where an event loop turns.
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"), QStringLiteral("60"),
            QStringLiteral("--for"), QStringLiteral("10m"), QStringLiteral("--sim-level"), QStringLiteral("4"),
            QStringLiteral("--sim-limit"), QStringLiteral("1")});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromUtf8(run.readAll());
    ASSERT_EQ(run.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains(QStringLiteral("the power stays on until 10%"))) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("Voltaro's notifications will not show")), 1) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("notification not shown"))) << output.toStdString();
}

// A run without a window has only this computer's speakers for the sound alarm: where it cannot
// sound, the run says so once at its start; while the alarm is off it says nothing.
class SoundAlarmStartTest : public test::VirtualTimeTest { };

TEST_F(SoundAlarmStartTest, SaysOnceWhenTheAlarmCannotSound)
{
    struct Case {
        bool alarmOn;
        bool outputDevice;
        bool says;
    };
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "alarm " << c.alarmOn << ", output device " << c.outputDevice);
        CompositionRoot graph(Backends::simulated());
        graph.build();
        auto sound = std::make_shared<test::FakeSoundOutput>();
        if (!c.outputDevice)
            sound->missingOutput = QStringLiteral("no audio output device");
        AppContext::current().set<SoundOutput>(sound);
        auto& store = SettingsStore::shared();
        store.setSettings(store.readSettings());
        store.modifyCurrent([&](SettingsStruct& s) { s.soundAlarmWhenTargetReached = c.alarmOn; });
        const QString line = AppRunner::soundAlarmProblemLine();
        EXPECT_EQ(!line.isEmpty(), c.says) << line.toStdString();
        if (c.says) {
            EXPECT_EQ(line,
                QStringLiteral("Sound alarm: no audio output device - the alarm at the charge limit cannot sound"));
        }
        graph.teardown();
    }
}

} // namespace
} // namespace voltaro
