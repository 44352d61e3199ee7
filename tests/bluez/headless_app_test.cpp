// `voltaro --headless`, the built program, as a new user runs it: the stand-in BlueZ with a dongle
// behind it on the system bus, and a laptop battery that the dongle's output charges, shown to the
// program as a sysfs tree. Everything runs in real time, so every wait is on a condition.
#include "bluez_scenario.h"

#include "sim/simulated_host.h"
#include "support/stand_in_logind.h"
#include "support/sysfs_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <sys/prctl.h>

namespace voltaro::test {
namespace {

class HeadlessAppScenario : public BluezScenario {
protected:
    void SetUp() override
    {
        BluezScenario::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString why;
        ASSERT_TRUE(session_.start(why)) << why.toStdString();
        ASSERT_TRUE(home_.isValid());
        sysfs_ = copySysfsFixture(QStringLiteral("laptop_bat0_ac"), home_.filePath(QStringLiteral("sys")));
        battery_ = sysfs_ + QStringLiteral("/class/power_supply/BAT0/");
        mains_ = sysfs_ + QStringLiteral("/class/power_supply/AC/");

        addDongle(QStringLiteral("Voltaro"), QStringLiteral("ffd6"), outputCommandEndsTimer_);
        dongle_->onCommand = [this](const QString& command) { commands_ << command; };
        SimulatedHost::Config config;
        config.startLevel = 95;
        host_ = std::make_unique<SimulatedHost>(dongle_, config);
        host_->onChange = [this](const SimulatedHost::Reading& reading) { mirror(reading); };
        mirror(host_->reading());
    }

    void TearDown() override
    {
        stopApp();
        host_.reset();
        BluezScenario::TearDown();
    }

    // What the kernel shows of the host model: the battery's level and state, and the adapter
    // input with its voltage and the current it offers. Each attribute is replaced whole, as a
    // read of a kernel attribute never sees half a value.
    void mirror(const SimulatedHost::Reading& r)
    {
        const char* status = r.isCharging ? "Charging"
            : r.fullyCharged              ? "Full"
            : r.externalPowerConnected    ? "Not charging"
                                          : "Discharging";
        const qint64 energyFull = 45120000; // µWh, as the fixture's energy_full
        write(battery_ + QStringLiteral("capacity"), QByteArray::number(r.level));
        write(battery_ + QStringLiteral("energy_now"), QByteArray::number(energyFull * r.level / 100));
        write(battery_ + QStringLiteral("power_now"), QByteArray::number(std::llround(std::abs(r.batteryWatts) * 1e6)));
        write(battery_ + QStringLiteral("status"), status);
        write(mains_ + QStringLiteral("online"), r.externalPowerConnected ? "1" : "0");
        write(mains_ + QStringLiteral("voltage_now"), QByteArray::number(std::llround(r.adapterVolts * 1e6)));
        write(mains_ + QStringLiteral("current_now"),
            QByteArray::number(r.adapterVolts > 0 ? std::llround(r.adapterWatts / r.adapterVolts * 1e6) : 0));
    }

    static void write(const QString& path, const QByteArray& value)
    {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(value + '\n');
        ASSERT_TRUE(file.commit()) << path.toStdString();
    }

    void startApp()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus_.address());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session_.address());
        environment.insert(QStringLiteral("HOME"), home_.path());
        for (const char* name :
            {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = home_.filePath(QString::fromLatin1(name));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QString::fromLatin1(name), dir);
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VOLTARO_SYSFS_ROOT"), sysfs_);
        app_.setProcessEnvironment(environment);
        // Both channels, as a terminal shows them.
        app_.setProcessChannelMode(QProcess::MergedChannels);
        // Should this test process die without its tear-down, the program goes with it.
        app_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QObject::connect(&app_, &QProcess::readyReadStandardOutput, [this] {
            while (app_.canReadLine())
                output_ << QString::fromUtf8(app_.readLine()).trimmed();
        });
        app_.start(QStringLiteral(VOLTARO_EXECUTABLE), {QStringLiteral("--headless")});
        ASSERT_TRUE(app_.waitForStarted(10000));
    }

    // Ends the program as Ctrl-C would and waits for its last words; kills it if they do not come.
    void stopApp()
    {
        if (app_.state() == QProcess::NotRunning)
            return;
        app_.terminate();
        waitFor([&] { return app_.state() == QProcess::NotRunning; }, 20000);
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(5000);
        }
        while (app_.canReadLine())
            output_ << QString::fromUtf8(app_.readLine()).trimmed();
    }

    // Runs the world (the stand-in's signals, the dongle's replies, the program's output) until
    // `condition` holds, the program ended or `seconds` passed. The dongle advertises meanwhile, as
    // a real one in range does all the time.
    bool runUntil(const std::function<bool()>& condition, double seconds)
    {
        QElapsedTimer advertised;
        advertised.start();
        qint16 rssi = -60;
        bool held = false;
        waitFor(
            [&] {
                if (advertised.elapsed() >= 1000 && inRange_) {
                    rssi = rssi == -60 ? -61 : -60;
                    control(QStringLiteral("Advertise"), {QString::fromLatin1(kAddress), QVariant::fromValue(rssi)});
                    advertised.restart();
                }
                // Once held, it stays held: the wait asks once more at its end, and a condition
                // that polls at most once a second would then say no.
                if (!held)
                    held = condition();
                return held || app_.state() == QProcess::NotRunning;
            },
            static_cast<int>(seconds * 1000));
        return held;
    }

    // `voltaro ctl ARGS`, as a user types it in another terminal: its answer. The world keeps running
    // while the client waits for it. Empty when the client gave none.
    QString ctl(const QStringList& arguments)
    {
        QProcess ctl;
        ctl.setProcessEnvironment(app_.processEnvironment());
        ctl.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        ctl.start(QStringLiteral(VOLTARO_EXECUTABLE), QStringList {QStringLiteral("ctl")} + arguments);
        if (!waitFor([&] { return ctl.state() == QProcess::NotRunning; }, 20000)) {
            ctl.kill();
            ctl.waitForFinished(5000);
            return {};
        }
        return ctl.exitCode() == 0 ? QString::fromUtf8(ctl.readAllStandardOutput()).trimmed() : QString();
    }

    // `voltaro ctl status`: what the running program tells its user about charging.
    QString ctlStatus() { return ctl({QStringLiteral("status")}); }

    // Polls the status, at most once a second, until it begins with `expected`.
    std::function<bool()> statusBecomes(const QString& expected)
    {
        auto asked = std::make_shared<QElapsedTimer>();
        return [this, expected, asked] {
            if (asked->isValid() && asked->elapsed() < 1000)
                return false;
            asked->start();
            lastStatus_ = ctlStatus();
            return lastStatus_.startsWith(expected);
        };
    }

    bool said(const QString& text) const
    {
        return std::any_of(output_.begin(), output_.end(), [&](const QString& line) { return line.contains(text); });
    }

    // What the program wrote to its log files so far.
    QString logText() const
    {
        QString text;
        QDirIterator files(home_.filePath(QStringLiteral("XDG_STATE_HOME")), {QStringLiteral("*.log")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    // The program's last words, for a failure message.
    QString transcript() const { return output_.mid(std::max<qsizetype>(0, output_.size() - 60)).join('\n'); }

    PrivateBus session_ {QStringLiteral("headless-session")};
    QTemporaryDir home_;
    QString sysfs_;
    QString battery_;
    QString mains_;
    std::unique_ptr<SimulatedHost> host_;
    QProcess app_;
    QStringList output_;
    QStringList commands_; // what reached the dongle, in order
    QString lastStatus_;
    bool outputCommandEndsTimer_ = false; // the dongle's kind, set before SetUp
    bool inRange_ = true; // out of range, the dongle is not heard and refuses every link
};

TEST_F(HeadlessAppScenario, FindsVerifiesAndControlsTheDonglePoweringThisComputer)
{
    ASSERT_TRUE(host_->reading().isCharging);
    startApp();

    // Charging at 95 %, above the limit: the program finds the dongle, proves it powers this
    // computer by switching its output, and then cuts the power.
    // The terminal says what a person must know: the link and control starting, not the detail.
    ASSERT_TRUE(runUntil([&] { return said(QStringLiteral("Charge control started with Voltaro")); }, 60))
        << transcript().toStdString();
    // Which dongle: two are often both called "Voltaro".
    EXPECT_TRUE(said(QStringLiteral("Connected to Voltaro (%1)").arg(QString::fromLatin1(kAddress))))
        << transcript().toStdString();
    // A notice reads as a person reads it: the run's time, then the text.
    EXPECT_TRUE(std::any_of(output_.begin(), output_.end(), [](const QString& line) {
        return QRegularExpression(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] Charge control started with )"))
            .match(line)
            .hasMatch();
    })) << transcript().toStdString();
    EXPECT_FALSE(said(QStringLiteral("AT: AT+"))) << "commands are detail: " << transcript().toStdString();
    const qsizetype verifiedAt = commands_.size();
    EXPECT_TRUE(commands_.contains(QStringLiteral("AT+PWMT2")) && commands_.contains(QStringLiteral("AT+PIO21")))
        << "the verification switches the output off and on: " << commands_.join(' ').toStdString();

    const auto cut = [&] { return !dongle_->outputOn() && !host_->reading().isCharging; };
    ASSERT_TRUE(runUntil(cut, 60)) << commands_.join(' ').toStdString() << '\n' << transcript().toStdString();
    // The cut is the dongle's own off-timer, its arming the output-off.
    EXPECT_TRUE(runUntil([&] { return commands_.mid(verifiedAt).contains(QStringLiteral("AT+PWMT2")); }, 10))
        << commands_.mid(verifiedAt).join(' ').toStdString();
    ASSERT_TRUE(runUntil(statusBecomes(QStringLiteral("Paused (by Voltaro")), 60)) << lastStatus_.toStdString();
    EXPECT_TRUE(cut()) << "paused, yet the dongle passes power";
    EXPECT_TRUE(runUntil([&] { return said(QStringLiteral("Charging stopped at ")); }, 10))
        << transcript().toStdString();

    // Below the limit the power comes back.
    const qsizetype cutAt = commands_.size();
    host_->setLevel(60);
    const auto passing = [&] { return dongle_->outputOn() && host_->reading().isCharging; };
    ASSERT_TRUE(runUntil(passing, 60)) << commands_.join(' ').toStdString() << '\n' << transcript().toStdString();
    EXPECT_TRUE(commands_.mid(cutAt).contains(QStringLiteral("AT+PIO21")));
    ASSERT_TRUE(runUntil(statusBecomes(QStringLiteral("Charging")), 60)) << lastStatus_.toStdString();
    EXPECT_TRUE(passing()) << "charging, yet the dongle cuts the power";
    EXPECT_TRUE(runUntil([&] { return said(QStringLiteral("Charging started at ")); }, 10))
        << transcript().toStdString();

    // Stopped, it says where it left things.
    stopApp();
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.exitCode(), 0);
    EXPECT_TRUE(said(QStringLiteral("| dongle on "))) << transcript().toStdString();
    EXPECT_EQ(output_.value(output_.size() - 1), QStringLiteral("Voltaro stopped; settings saved"));
    // How it left the dongle, as the dongle has it: a session's end with no shutdown lets go of it.
    EXPECT_EQ(output_.value(output_.size() - 2), QStringLiteral("Voltaro left with its output on, timer none"))
        << "the dongle: output " << dongle_->outputOn() << ", timer " << dongle_->timerMode();
    EXPECT_TRUE(dongle_->outputOn() && dongle_->timerMode() == 0);
    // Only lines for a person (nothing of the toolkit or the log writer), each warning or error once.
    static const QRegularExpression person(
        QStringLiteral(R"(^(\[\d+:\d\d:\d\d\] battery|\[\d\d:\d\d:\d\d\] \S|Voltaro |Bluetooth: |Sound alarm: ))"));
    static const QRegularExpression problem(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] ((WARNING|ERROR) .*)$)"));
    QStringList problems;
    for (const QString& line : std::as_const(output_)) {
        EXPECT_TRUE(person.match(line).hasMatch()) << "not for a person: " << line.toStdString();
        if (const auto match = problem.match(line); match.hasMatch()) {
            EXPECT_FALSE(problems.contains(match.captured(1))) << "said twice: " << line.toStdString();
            problems << match.captured(1);
        }
    }
    // The status line at the stop is not the last one shown again.
    const QStringList statuses = output_.filter(QRegularExpression(QStringLiteral(R"(^\[\d+:\d\d:\d\d\] battery)")));
    for (qsizetype i = 1; i < statuses.size(); ++i)
        EXPECT_NE(statuses[i], statuses[i - 1]) << transcript().toStdString();
}

// Ctrl-C while the program holds a cut: the user lets go of the dongle, which is left passing power
// with no timer of the program's left to cut the output later.
TEST_F(HeadlessAppScenario, CtrlCDuringACutLeavesTheDonglePassingPowerWithNoTimer)
{
    startApp();
    const auto cut = [&] { return !dongle_->outputOn() && !host_->reading().isCharging; };
    ASSERT_TRUE(runUntil(statusBecomes(QStringLiteral("Paused (by Voltaro")), 90)) << lastStatus_.toStdString();
    ASSERT_TRUE(cut());
    // The cut's off-then-on plan follows the cut itself: it is in place once the dongle runs it.
    ASSERT_TRUE(runUntil([&] { return dongle_->timerMode() == 2; }, 10))
        << "a held cut has the dongle's timer behind it: " << commands_.join(' ').toStdString();

    const qsizetype quitAt = commands_.size();
    ::kill(static_cast<pid_t>(app_.processId()), SIGINT);
    ASSERT_TRUE(runUntil([&] { return app_.state() == QProcess::NotRunning; }, 20)) << transcript().toStdString();
    EXPECT_EQ(app_.exitCode(), 0);
    EXPECT_TRUE(runUntil([&] { return dongle_->outputOn() && dongle_->timerMode() == 0; }, 5))
        << commands_.mid(quitAt).join(' ').toStdString();
    // The output-on first: a link lost between the two leaves the cut's timer to give the power back.
    EXPECT_EQ(commands_.mid(quitAt).filter(QRegularExpression(QStringLiteral(R"(^AT\+(PIO2[01]|PWMT|TMO))"))),
        (QStringList {QStringLiteral("AT+PIO21"), QStringLiteral("AT+PWMT0")}));
    while (app_.canReadLine())
        output_ << QString::fromUtf8(app_.readLine()).trimmed();
    EXPECT_TRUE(said(QStringLiteral("Voltaro left with its output on, timer none"))) << transcript().toStdString();
}

// Every write the program makes, as the dongle takes them one by one over the real Bluetooth path: at
// no instant is the dongle's output off without its off-timer to give the power back, on a dongle
// that keeps a running timer on an output command and on one that ends it. Whenever the link went,
// the state after the last write taken is what the dongle would be left with. Through the check's
// test cut, the engine's cut at the limit, a resume, `voltaro ctl stop`, a start, a lowered limit,
// and a logout (SIGTERM with no shutdown), which lets go of the dongle.
class HeadlessAppEveryWrite : public HeadlessAppScenario, public ::testing::WithParamInterface<bool> {
protected:
    HeadlessAppEveryWrite() { outputCommandEndsTimer_ = GetParam(); }
};

TEST_P(HeadlessAppEveryWrite, NoWriteLeavesTheOutputOffWithNothingToGiveThePowerBack)
{
    QStringList offWithoutTimer;
    afterWrite_ = [&](const QByteArray&) {
        if (!dongle_->outputOn() && dongle_->timerMode() != 2)
            offWithoutTimer << commands_.value(commands_.size() - 1) + QStringLiteral(" (after ")
                    + QString::number(commands_.size()) + QStringLiteral(" commands, timer ")
                    + QString::number(dongle_->timerMode()) + QLatin1Char(')');
    };
    const auto cut = [&] { return !dongle_->outputOn() && !host_->reading().isCharging; };
    const auto passing = [&] { return dongle_->outputOn() && host_->reading().isCharging; };
    startApp();
    ASSERT_TRUE(runUntil(statusBecomes(QStringLiteral("Paused (by Voltaro")), 90)) << lastStatus_.toStdString();
    ASSERT_TRUE(cut()) << commands_.join(' ').toStdString();

    host_->setLevel(60);
    ASSERT_TRUE(runUntil(passing, 60)) << commands_.join(' ').toStdString();
    ASSERT_TRUE(runUntil(statusBecomes(QStringLiteral("Charging")), 60)) << lastStatus_.toStdString();
    ASSERT_FALSE(ctl({QStringLiteral("stop")}).isEmpty());
    ASSERT_TRUE(runUntil(cut, 60)) << commands_.join(' ').toStdString();
    ASSERT_FALSE(ctl({QStringLiteral("start")}).isEmpty());
    ASSERT_TRUE(runUntil(passing, 60)) << commands_.join(' ').toStdString();
    ASSERT_FALSE(ctl({QStringLiteral("limit"), QStringLiteral("50")}).isEmpty());
    ASSERT_TRUE(runUntil(cut, 60)) << commands_.join(' ').toStdString();
    runUntil([] { return false; }, 2);

    ::kill(static_cast<pid_t>(app_.processId()), SIGTERM);
    ASSERT_TRUE(runUntil([&] { return app_.state() == QProcess::NotRunning; }, 20)) << transcript().toStdString();
    EXPECT_TRUE(runUntil([&] { return dongle_->outputOn() && dongle_->timerMode() == 0; }, 5))
        << "a logout leaves the dongle passing power with no timer: output " << dongle_->outputOn() << ", timer "
        << dongle_->timerMode();

    EXPECT_TRUE(offWithoutTimer.isEmpty()) << offWithoutTimer.join(QStringLiteral("; ")).toStdString() << "\n"
                                           << commands_.join(' ').toStdString();
    EXPECT_FALSE(commands_.contains(QStringLiteral("AT+PIO20")))
        << "a bare output-off on a dongle that takes an off-timer: " << commands_.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Dongles, HeadlessAppEveryWrite, ::testing::Bool(),
    [](const auto& info) { return info.param ? "OutputCommandEndsTimer" : "TimerRunsOn"; });

// logind announces a shutdown while the program holds a cut: the shutdown is held, within logind's
// delay, until the plan sized to the limit is in the dongle, and the SIGTERM that follows leaves it
// there. (A SIGTERM with no shutdown lets go of the dongle.)
TEST_F(HeadlessAppScenario, AShutdownDuringACutLeavesThePlanSizedToTheLimit)
{
    StandInLogind logind;
    ASSERT_TRUE(bus_.server().registerObject(
        kLogindPath, &logind, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus_.server().registerService(kLogindService));
    startApp();
    ASSERT_TRUE(runUntil(statusBecomes(QStringLiteral("Paused (by Voltaro")), 90)) << lastStatus_.toStdString();
    std::optional<std::size_t> lock;
    const auto delayLock = [&] { return (lock = logind.sleepDelayLock()).has_value(); };
    ASSERT_TRUE(runUntil([&] { return dongle_->timerMode() == 2 && delayLock(); }, 10))
        << logind.lockCount() << " locks; " << commands_.join(' ').toStdString();

    auto signal
        = QDBusMessage::createSignal(kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForShutdown"));
    signal << true;
    bus_.server().send(signal);
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(runUntil([&] { return logind.released(*lock); }, 10)) << "the shutdown was never let go";
    EXPECT_LT(held.elapsed(), 5000);
    // The shutdown was let go once the dongle acknowledged the plan; what it took is what it runs.
    settle();
    const QString running = dongle_->runningTimer();
    ::kill(static_cast<pid_t>(app_.processId()), SIGTERM);
    ASSERT_TRUE(runUntil([&] { return app_.state() == QProcess::NotRunning; }, 20)) << transcript().toStdString();
    settle();
    EXPECT_EQ(dongle_->runningTimer(), running) << "the session's end replaced the shutdown's plan";
    const int on = QRegularExpression(QStringLiteral(R"(AT\+TMON(\d+))")).match(running).captured(1).toInt();
    EXPECT_GT(on, 0) << running.toStdString();
    EXPECT_LT(on, 65535) << "an on-window of the awake plan: " << running.toStdString();
    bus_.server().unregisterService(kLogindService);
    bus_.server().unregisterObject(kLogindPath);
}

// The link lost a little before the lid closes, while the engine still reconnects: the sleep is held,
// within logind's delay, while the program reaches the dongle, and a dongle back in range takes the
// sleep's plan, sized to the limit, before the lock goes (the awake cut's plan would charge the
// sleeping laptop to 100 %). One still away is not waited for past the delay, and keeps what it had.
struct LinkDropBeforeSleep {
    const char* name;
    double lostBefore; // seconds before the lid
    double backBefore; // seconds before the lid; negative: still away
};

void PrintTo(const LinkDropBeforeSleep& drop, std::ostream* os)
{
    *os << drop.name;
}

class HeadlessAppSleepAfterLinkDrop : public HeadlessAppScenario,
                                      public ::testing::WithParamInterface<LinkDropBeforeSleep> { };

TEST_P(HeadlessAppSleepAfterLinkDrop, TheSleepWaitsForTheDongleAndItTakesTheSleepsPlan)
{
    const LinkDropBeforeSleep& drop = GetParam();
    StandInLogind logind;
    ASSERT_TRUE(bus_.server().registerObject(
        kLogindPath, &logind, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus_.server().registerService(kLogindService));
    startApp();
    ASSERT_TRUE(runUntil(statusBecomes(QStringLiteral("Paused (by Voltaro")), 90)) << lastStatus_.toStdString();
    std::optional<std::size_t> lock;
    const auto delayLock = [&] { return (lock = logind.sleepDelayLock()).has_value(); };
    ASSERT_TRUE(runUntil([&] { return dongle_->timerMode() == 2 && delayLock(); }, 10))
        << logind.lockCount() << " locks; " << commands_.join(' ').toStdString();
    runUntil([] { return false; }, 2);
    settle();
    const QString awakePlan = dongle_->runningTimer();

    inRange_ = false;
    control(QStringLiteral("SetConnectMode"), {QString::fromLatin1(kAddress), QStringLiteral("fail")});
    control(QStringLiteral("DropLink"), {QString::fromLatin1(kAddress)});
    const bool back = drop.backBefore >= 0;
    runUntil([] { return false; }, drop.lostBefore - std::max(drop.backBefore, 0.0));
    if (back) {
        control(QStringLiteral("SetConnectMode"), {QString::fromLatin1(kAddress), QStringLiteral("ok")});
        inRange_ = true;
        runUntil([] { return false; }, drop.backBefore);
    }
    ASSERT_FALSE(control(QStringLiteral("IsConnected"), {QString::fromLatin1(kAddress)}).arguments().value(0).toBool())
        << "the program linked again before the lid closed: the case shows nothing";

    const qsizetype sleepAt = commands_.size();
    auto signal = QDBusMessage::createSignal(kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForSleep"));
    signal << true;
    bus_.server().send(signal);
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(runUntil([&] { return logind.released(*lock); }, 10)) << "the sleep was never let go";
    // Within logind's delay (5 s), with its margin.
    EXPECT_LT(held.elapsed(), 5000);
    settle();
    const QString running = dongle_->runningTimer();
    // The log is written behind the program's work: its lines are waited for.
    const auto logSays = [&](const QString& text) { return runUntil([&] { return logText().contains(text); }, 5); };
    if (back) {
        // What the dongle ran when the lock went is the sleep's plan: off until the limit's allowed
        // drop, then an on-window sized to the limit.
        EXPECT_NE(running, awakePlan) << "the awake plan was left: " << commands_.mid(sleepAt).join(' ').toStdString();
        const int on = QRegularExpression(QStringLiteral(R"(AT\+TMON(\d+))")).match(running).captured(1).toInt();
        EXPECT_GT(on, 0) << running.toStdString();
        EXPECT_LT(on, 65535) << "an on-window of the awake plan: " << running.toStdString();
        EXPECT_TRUE(logSays(QStringLiteral("took the sleep's plan from the engine")))
            << logText().right(3000).toStdString();
        EXPECT_FALSE(logText().contains(QStringLiteral("out of reach"))
            || logText().contains(QStringLiteral("could not be reached")))
            << logText().right(3000).toStdString();
    } else {
        EXPECT_EQ(running, awakePlan) << commands_.mid(sleepAt).join(' ').toStdString();
        // Held to the end of the delay: the wake's line says the plan was not taken.
        auto wake = QDBusMessage::createSignal(kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForSleep"));
        wake << false;
        bus_.server().send(wake);
        EXPECT_TRUE(
            logSays(QStringLiteral("The sleep's wait ran out before this computer's dongle took the sleep's plan")))
            << logText().right(3000).toStdString();
        EXPECT_FALSE(logText().contains(QStringLiteral("took the sleep's plan from")))
            << logText().right(3000).toStdString();
    }
    bus_.server().unregisterService(kLogindService);
    bus_.server().unregisterObject(kLogindPath);
}

INSTANTIATE_TEST_SUITE_P(Drops, HeadlessAppSleepAfterLinkDrop,
    ::testing::Values(LinkDropBeforeSleep {"Lost20sBackIn5sBefore", 20, 5},
        LinkDropBeforeSleep {"Lost8sBack300msBefore", 8, 0.3}, LinkDropBeforeSleep {"Lost20sStillAway", 20, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The lid closed on battery, then the charger plugged in while the laptop sleeps: the dongle is
// found passing power with no timer, so the laptop charges (a window sized to the limit would have
// run out unplugged, and every timer of the dongle ends with the output off). The charger taken
// away while the program charges the laptop, and the lid closed once the program sees the laptop on
// battery. The sleep freezes the program (SIGSTOP), as a suspend does.
struct SleepOnBattery {
    const char* name;
    int level;
    int limit;
};

void PrintTo(const SleepOnBattery& c, std::ostream* os)
{
    *os << c.name;
}

class HeadlessAppSleepOnBattery : public HeadlessAppScenario, public ::testing::WithParamInterface<SleepOnBattery> { };

TEST_P(HeadlessAppSleepOnBattery, AChargerPluggedInAsleepFindsTheDonglePassingPower)
{
    const SleepOnBattery c = GetParam();
    StandInLogind logind;
    ASSERT_TRUE(bus_.server().registerObject(
        kLogindPath, &logind, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus_.server().registerService(kLogindService));
    host_->setLevel(c.level);
    startApp();
    ASSERT_TRUE(runUntil(statusBecomes(QStringLiteral("Charging")), 90)) << lastStatus_.toStdString();
    ASSERT_FALSE(ctl({QStringLiteral("limit"), QString::number(c.limit)}).isEmpty());
    ASSERT_TRUE(runUntil(statusBecomes(QStringLiteral("Charging")), 30)) << lastStatus_.toStdString();

    // The charger taken away: the lid closes once the program sees the laptop on battery.
    const qsizetype unpluggedAt = commands_.size();
    host_->unplugAdapter();
    QElapsedTimer asked;
    ASSERT_TRUE(runUntil(
        [&] {
            if (asked.isValid() && asked.elapsed() < 1000)
                return false;
            asked.start();
            lastStatus_ = ctlStatus();
            return !lastStatus_.isEmpty() && !lastStatus_.startsWith(QStringLiteral("Charging"));
        },
        60))
        << lastStatus_.toStdString();
    const std::optional<std::size_t> lock = logind.sleepDelayLock();
    ASSERT_TRUE(lock) << logind.lockCount() << " locks";
    const qsizetype sleptAt = commands_.size();
    auto signal = QDBusMessage::createSignal(kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForSleep"));
    signal << true;
    bus_.server().send(signal);
    ASSERT_TRUE(runUntil([&] { return logind.released(*lock); }, 10)) << "the sleep was never let go";
    settle();
    ::kill(static_cast<pid_t>(app_.processId()), SIGSTOP);
    settle();
    EXPECT_TRUE(dongle_->outputOn() && dongle_->timerMode() == 0)
        << "asleep on battery the dongle is left output " << dongle_->outputOn() << ", timer " << dongle_->timerMode()
        << ": " << commands_.mid(sleptAt).join(' ').toStdString() << "; status " << lastStatus_.toStdString()
        << "; after the unplug " << commands_.mid(unpluggedAt, sleptAt - unpluggedAt).join(' ').toStdString();
    host_->plugAdapter();
    host_->update();
    EXPECT_TRUE(host_->reading().isCharging) << "the charger plugged in asleep does not charge the laptop";
    ::kill(static_cast<pid_t>(app_.processId()), SIGCONT);
    bus_.server().unregisterService(kLogindService);
    bus_.server().unregisterObject(kLogindPath);
}

INSTANTIATE_TEST_SUITE_P(Levels, HeadlessAppSleepOnBattery,
    ::testing::Values(SleepOnBattery {"At7OfLimit20", 7, 20}, SleepOnBattery {"At30OfLimit80", 30, 80}),
    [](const auto& info) { return std::string(info.param.name); });

// BlueZ runs but has no adapter: the program says that, not that BlueZ is missing, and finds the
// adapter once it is plugged in.
TEST_F(HeadlessAppScenario, WithoutAnAdapterItSaysSoAndWaitsForOne)
{
    control(QStringLiteral("RemoveAdapter"));
    startApp();
    ASSERT_TRUE(runUntil([&] { return said(QStringLiteral("Bluetooth: no adapter found")); }, 30))
        << transcript().toStdString();
    EXPECT_FALSE(said(QStringLiteral("is not running")) || said(QStringLiteral("is BlueZ running?")))
        << transcript().toStdString();
    control(QStringLiteral("AddAdapter"));
    EXPECT_TRUE(runUntil([&] { return said(QStringLiteral("Bluetooth: adapter ready")); }, 30))
        << transcript().toStdString();
}

} // namespace
} // namespace voltaro::test
