#include "app/simulation_runner.h"
#include "app/gui_module.h"

#include "app/app_delegate.h"
#include "app/application_bus.h"
#include "app/composition_root.h"
#include "app/quit_request.h"
#include "app/secret_store_setup.h"
#include "app/status_line_gate.h"
#include "app/terminal_detail.h"
#include "app/user_notices.h"
#include "app/wiring_check.h"

#include "automation/automation_dbus_service.h"
#include "ble/ble_manager.h"
#include "common/charge_limit_range.h"
#include "common/console_notices.h"
#include "common/manual_charge_limit.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "history/charge_event_store.h"
#include "platform/format/json.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/qt_runtime.h"
#include "platform/runtime/timer.h"
#include "platform/runtime/virtual_runtime.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/atomic_file.h"
#include "platform/storage/stored_file.h"
#include "platform/system/idle_inhibitor.h"
#include "sim/simulated_sleep_wake.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace voltaro {

namespace {

// The simulated laptop has no idle sleep to hold off: an activity holds nothing, and the answer
// (not held) says nothing, as there is nothing the user could do about it.
class SimulatedIdleInhibitor : public IdleInhibitor {
public:
    std::unique_ptr<ActivityToken> beginActivity(const QString&, Outcome outcome) override
    {
        auto token = std::make_unique<Token>();
        if (outcome)
            MainQueue::post([alive = std::weak_ptr<int>(token->alive), outcome = std::move(outcome)] {
                if (!alive.expired())
                    outcome(false);
            });
        return token;
    }

private:
    struct Token : ActivityToken {
        std::shared_ptr<int> alive = std::make_shared<int>(0);
    };
};

// Ctrl-C, a termination request or the terminal going away (SIGHUP) ends the run the ordinary way:
// the dongle left as the program leaves it, summary printed, everything torn down and flushed. The
// handler only writes to a pipe that the event loop watches.
volatile std::sig_atomic_t g_stopRequested = 0; // the signal that asked to stop
int g_stopPipe[2] = {-1, -1};

void requestStop(int sig)
{
    g_stopRequested = sig;
    if (g_stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(g_stopPipe[1], &byte, 1);
    }
}

constexpr double kStatusInterval = 60.0; // one status line per simulated minute
constexpr qsizetype kKeptCommands = 1000; // far more than a status interval brings
constexpr int kMaxSimulatedDongles = 8;
constexpr double kMaxChaosRate = 60; // faults per simulated hour

// The number parser also reads "nan" and "inf"; a NaN would pass every range check below.
std::optional<double> parseFinite(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> parsePercent(const QString& text)
{
    const auto value = parseFinite(text);
    if (!value || *value < 0 || *value > 100)
        return std::nullopt;
    return value;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The demo's own output. Console diagnostics of the components are shown with --verbose only: the
// status lines and the notices say what happens.
void printOut(const QString& line)
{
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
}

long peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Where the simulated clock stood when the last run in these folders ended.
QString worldClockPath()
{
    return AppDirectories::stateDir() + QStringLiteral("/simulated_clock.json");
}
const char* const kWorldEndKey = "end";

// Why the clock file is neither read nor written, or nothing: only a regular file of its own is. A
// link is not followed (the write would replace what it points at), nor is a FIFO or a device
// opened. The check goes by what is at the path itself.
QString worldClockRefusal()
{
    struct stat info { };
    if (::lstat(QFile::encodeName(worldClockPath()).constData(), &info) != 0)
        return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISREG(info.st_mode))
        return {};
    const char* what = S_ISLNK(info.st_mode) ? "a symbolic link"
        : S_ISFIFO(info.st_mode)             ? "a FIFO"
        : S_ISCHR(info.st_mode)              ? "a character device"
        : S_ISBLK(info.st_mode)              ? "a block device"
        : S_ISDIR(info.st_mode)              ? "a folder"
        : S_ISSOCK(info.st_mode)             ? "a socket"
                                             : "not a file";
    return QStringLiteral("it is %1, not a regular file").arg(QLatin1String(what));
}

// Says once, where the user looks, that the clock file is left alone, and why.
void sayWorldClockLeftInPlace(const QString& why)
{
    VoltaroLogger::error(QStringLiteral("Could not read %1 (%2); leaving it in place, and the next run's clock "
                                        "does not go on from this one")
                             .arg(worldClockPath(), why),
        LogCategory::general);
}

// A time further ahead than this is no run's doing (a hand edit): the clock starts at the real time.
constexpr double kMaxWorldLead = 10 * 365 * 86400.0;

std::optional<json::Json> readJsonFile(const QString& path, qint64 maxBytes)
{
    const StoredFileRead file = readStoredFile(path, maxBytes);
    if (file.outcome != StoredFileRead::Outcome::read)
        return std::nullopt;
    try {
        return json::parse(file.contents);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// A simulated world goes on where its last run left it. A run faster than real time leaves its
// history and other dated state hours ahead of the real clock: a clock that started at the real
// time again would put this run's events among the last run's, before them. The end the last run
// noted, else (a run killed before its end) the newest stored event.
std::optional<Date> lastWorldTime()
{
    std::optional<Date> latest;
    auto consider = [&latest](const json::Json& value) {
        if (value.is_number() && std::isfinite(value.get<double>()))
            latest = std::max(latest.value_or(Date::distantPast()), Date::fromReferenceSeconds(value.get<double>()));
    };
    if (!worldClockRefusal().isEmpty()) {
        // Said once the terminal and the log take it; the history tells the time meanwhile.
    } else if (const auto clock = readJsonFile(worldClockPath(), 4096); clock && clock->is_object()) {
        consider(clock->value(kWorldEndKey, json::Json()));
    }
    // The history is read whole only where the end was not noted: a month of it costs megabytes.
    if (!latest) {
        const auto history = readJsonFile(
            AppDirectories::stateDir() + QStringLiteral("/charge_history.json"), ChargeEventStore::kMaxLogFileBytes);
        const json::Json events = history && history->is_object()
            ? history->value(ChargeEventStore::kLogKey.toStdString(), json::Json::array())
            : json::Json::array();
        if (events.is_array())
            for (const auto& event : events)
                if (event.is_object())
                    consider(event.value("date", json::Json()));
    }
    const Date real = Date::fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    if (!latest || *latest <= real || latest->timeIntervalSince(real) > kMaxWorldLead)
        return std::nullopt;
    return latest;
}

} // namespace

std::optional<double> SimulationRunner::parseDuration(const QString& text)
{
    // Seconds alone, or amounts with units, largest first and each unit once: "90", "1.5h", "1h30m".
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(\\d+(?:\\.\\d+)?)|(?:(\\d+(?:\\.\\d+)?)d)?(?:(\\d+(?:\\.\\d+)?)h)?"
                       "(?:(\\d+(?:\\.\\d+)?)m)?(?:(\\d+(?:\\.\\d+)?)s)?)$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch() || text.trimmed().isEmpty())
        return std::nullopt;
    double seconds = match.captured(1).toDouble();
    const double factors[] = {86400, 3600, 60, 1};
    for (int unit = 0; unit < 4; ++unit)
        seconds += match.captured(2 + unit).toDouble() * factors[unit];
    if (!std::isfinite(seconds) || seconds < kMinDuration || seconds > kMaxDuration)
        return std::nullopt;
    return seconds;
}

std::optional<SimulationChaosRun::Options> SimulationRunner::parseChaos(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return std::nullopt;
    const auto rate = parseFinite(parts[0]);
    if (!rate || *rate <= 0 || *rate > kMaxChaosRate)
        return std::nullopt;
    SimulationChaosRun::Options chaos;
    chaos.faultsPerHour = *rate;
    if (parts.size() == 2) {
        bool ok = false;
        chaos.seed = parts[1].toULongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return chaos;
}

std::optional<SimulationRunner::Options> SimulationRunner::parse(const QStringList& arguments, QString& error)
{
    Options options;
    static const QSet<QString> valued {QStringLiteral("--speed"), QStringLiteral("--for"),
        QStringLiteral("--sim-level"), QStringLiteral("--sim-limit"), QStringLiteral("--sim-dongles"),
        QStringLiteral("--sim-model"), QStringLiteral("--sim-chaos")};
    QSet<QString> given;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // A second value would quietly win over the first, or mix with it: neither is surely what
        // the user meant.
        if (valued.contains(arg)) {
            if (given.contains(arg)) {
                error = arg + QStringLiteral(" is given more than once; give it once");
                return std::nullopt;
            }
            given.insert(arg);
        }
        auto next = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size()) {
                error = arg + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (arg == QLatin1String("--headless")) {
            options.headless = true;
        } else if (arg == QLatin1String("--verbose")) {
            options.verbose = true;
        } else if (arg == QLatin1String("--speed")) {
            const auto v = next();
            if (!v)
                return std::nullopt;
            if (*v == QLatin1String("max")) {
                options.maxSpeed = true;
                continue;
            }
            const auto speed = parseFinite(*v);
            if (!speed || *speed < kMinSpeed || *speed > kMaxSpeed) {
                error = QStringLiteral("--speed takes a factor from %1 to %2; to run faster, use --speed max (as "
                                       "fast as the machine allows, with --for)")
                            .arg(formatC("%g", kMinSpeed), formatC("%g", kMaxSpeed));
                return std::nullopt;
            }
            options.speed = *speed;
        } else if (arg == QLatin1String("--for")) {
            const auto v = next();
            if (!v)
                return std::nullopt;
            options.duration = parseDuration(*v);
            if (!options.duration) {
                error = QStringLiteral("--for takes a duration from 1s to %1d, such as 90s, 45m, 1.5h, 1h30m or 2d")
                            .arg(static_cast<int>(kMaxDuration / 86400));
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--sim-level")) {
            const auto v = next();
            const auto p = v ? parsePercent(*v) : std::nullopt;
            if (!p) {
                error = QStringLiteral("--sim-level takes a percentage from 0 to 100");
                return std::nullopt;
            }
            options.rig.startLevel = *p;
        } else if (arg == QLatin1String("--sim-limit")) {
            const auto v = next();
            bool ok = false;
            const int limit = v ? v->toInt(&ok) : 0;
            if (!ok || !ChargeLimitRange::contains(limit)) {
                error = QStringLiteral("--sim-limit takes a whole percentage from %1").arg(ChargeLimitRange::text());
                return std::nullopt;
            }
            options.rig.chargeLimit = limit;
            options.chargeLimit = limit;
        } else if (arg == QLatin1String("--sim-dongles")) {
            const auto v = next();
            bool ok = false;
            const int count = v ? v->toInt(&ok) : 0;
            if (!ok || count < 1 || count > kMaxSimulatedDongles) {
                error
                    = QStringLiteral("--sim-dongles takes a number of dongles from 1 to %1").arg(kMaxSimulatedDongles);
                return std::nullopt;
            }
            options.rig.dongles = count;
        } else if (arg == QLatin1String("--sim-model")) {
            const auto v = next();
            if (!v || (*v != QLatin1String("ffd6") && *v != QLatin1String("ffaa"))) {
                error = QStringLiteral("--sim-model takes ffd6 or ffaa");
                return std::nullopt;
            }
            options.rig.model = *v;
        } else if (arg == QLatin1String("--sim-pio-ends-timer")) {
            options.rig.outputCommandEndsTimer = true;
        } else if (arg == QLatin1String("--sim-chaos")) {
            const auto v = next();
            options.chaos = v ? parseChaos(*v) : std::nullopt;
            if (!options.chaos) {
                error = QStringLiteral("--sim-chaos takes RATE[:SEED]: faults per simulated hour above 0 (up to 60) "
                                       "and a whole number as seed");
                return std::nullopt;
            }
        } else {
            error = QStringLiteral("unknown simulation option %1; voltaro --help lists the options").arg(arg);
            return std::nullopt;
        }
    }
    if (options.maxSpeed && !options.duration) {
        error = QStringLiteral("--speed max needs --for, or it would never end");
        return std::nullopt;
    }
    return options;
}

int SimulationRunner::run(const Options& options)
{
    const QString root
        = options.dataRoot.isEmpty() ? AppDirectories::stateDir() + QStringLiteral("/simulation") : options.dataRoot;
    // The demo's folders are made before anything is written there: the logger never brings back
    // a data root that does not exist.
    QDir().mkpath(root);
    AppDirectories::setOverrideRoot(root);
    AppDirectories::restrictToOwner();
    setTerminalDetailShown(options.verbose);

    std::unique_ptr<Runtime> runtime;
    VirtualRuntime* virtualRuntime = nullptr;
    const std::optional<Date> worldTime = lastWorldTime();
    if (options.maxSpeed) {
        auto v = std::make_unique<VirtualRuntime>(
            worldTime.value_or(Date::fromUnixSeconds(static_cast<double>(QDateTime::currentSecsSinceEpoch()))));
        virtualRuntime = v.get();
        runtime = std::move(v);
    } else {
        runtime = std::make_unique<QtRuntime>(options.speed, worldTime);
    }
    struct RuntimeInstallation {
        Runtime* previous;
        ~RuntimeInstallation() { Runtime::install(previous); }
    } installation {Runtime::install(runtime.get())};
    // At full speed the stores rewrite their files every simulated minute, thousands of times a real
    // second: the files are written behind, once a real second and at the end, each one whole.
    std::optional<WriteBehind> writeBehind;
    if (virtualRuntime)
        writeBehind.emplace();

    int exitCode = 0;
    {
        ScopedAppContext context;
        // Its own secrets file under the demo's folders, never the user's keyring.
        Backends backends = Backends::simulated();
        backends.secrets = makeSecretStore(SecretStoreKind::Simulation);
        backends.withScreens = !options.headless && !virtualRuntime;
        // The simulated laptop sleeps and wakes when the simulated world says (a fault brings it);
        // the real computer's login manager is never asked for a lock, nor told of the demo.
        auto sleepWake = std::make_shared<SimulatedSleepWakeMonitor>();
        backends.sleepWake = sleepWake;
        backends.idleInhibitor = std::make_shared<SimulatedIdleInhibitor>();
        CompositionRoot graph(std::move(backends));
        graph.build();
        if (const QString error = wiringError(AppContext::current()); !error.isEmpty()) {
            std::fprintf(stderr, "voltaro: %s\n", error.toUtf8().constData());
            return 1;
        }
        // The terminal of a run without a window shows the status lines and the notices; --verbose
        // adds every log line of the files and the components' console diagnostics. Without it no
        // console line goes anywhere, so none is built. A run with a window says there only what
        // went wrong before the log opened: the rest goes to the journal, where a desktop session
        // keeps a windowed program's terminal output as well.
        const GuiEntryPoints* gui = GuiModule::entryPoints();
        bool terminal = !gui || options.headless || virtualRuntime;
        const ConsoleSink previousConsole = setConsoleSink(nullptr);
        const bool consoleLinesWereShown = setConsoleLinesShown(options.verbose);
        VoltaroLogger::setConsoleShowsNotices(terminal);
        // The notices count simulated time from the start, as the status lines do; the journal's
        // lines too, as its own time is not the simulated world's.
        ConsoleNotices::setClockStart(Clock::now());
        ConsoleNotices::setJournalShowsClock(true);
        if (options.verbose)
            VoltaroLogger::setConsoleEchoLevel(LogLevel::important);
        const UserNotices notices;
        VoltaroLogger::startFileLoggingSession();
        const QString clockRefused = worldClockRefusal();
        if (!clockRefused.isEmpty())
            sayWorldClockLeftInPlace(clockRefused);
        SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());

        // A run of days keeps the dongle's most recent commands only, so its memory stays flat.
        SimulationRig::Options rigOptions = options.rig;
        rigOptions.keptCommands = kKeptCommands;
        auto rig = SimulationRig::create(rigOptions, graph);
        rig->start();
        // From the world's start, as the status lines count: one clock for every line.
        ConsoleNotices::setClockStart(rig->startedAt());
        // The rig stores the option's limit on first use only; a limit given to a later run is that
        // run's, set as the user sets one in the window. Without the option the stored one stands.
        if (options.chargeLimit && rig->chargeLimit() != *options.chargeLimit)
            setManualChargeLimit(SettingsStore::shared().currentDeviceIndex(), *options.chargeLimit);
        if (terminal)
            printOut(formatC(
                "Voltaro simulation: laptop at %.0f%%, limit %d%%, %d dongle(s) in range (kept in %s), speed %s",
                options.rig.startLevel, rig->chargeLimit(), options.rig.dongles, root.toUtf8().constData(),
                options.maxSpeed ? "max" : formatC("%gx", options.speed).toUtf8().constData()));
        // The application's launch: the connection service finds, verifies and controls the dongle.
        MainEngineService::shared().start();
        // The background wake-ups a windowless application files at launch: among other things they
        // take back a hold that no engine supervises any more (a link lost while the output was off).
        // A window is reached as the application's is: `voltaro --show`, a link and the launcher
        // bring it back after a close. Without one, a request to show says why nothing shows.
        ShellHooks hooks;
        std::unique_ptr<WindowHost> windowSession;
        if (!terminal)
            windowSession = gui->startWindow(true);
        if (!windowSession && !std::exchange(terminal, true))
            VoltaroLogger::setConsoleShowsNotices(true);
        if (windowSession) {
            windowSession->installHooks(hooks);
        } else {
            hooks.openUrl = [](const QUrl&) {
                printOut(QStringLiteral("Voltaro: a voltaro: link was handed over; it needs the window"));
            };
            hooks.showWindow
                = [] { printOut(QStringLiteral("Voltaro: asked to show itself; running without a window")); };
        }
        auto wakeUps = std::make_unique<AppDelegate>(std::move(hooks));
        // A window takes what the application's launch gives its window and session (Landscape
        // Mode, a click on a notification, the window's comings and goings, the sound alarm); the
        // rest of that launch is the run's own, above.
        if (windowSession)
            wakeUps->didFinishLaunching(AppDelegate::Launch::simulationWindow);
        else
            wakeUps->registerBackgroundTasks();
        wakeUps->submitBackgroundProcessingTask();
        wakeUps->submitBackgroundRefreshTask();
        // `voltaro ctl`, a second start and the launcher reach the demo as they reach the
        // application; only an event loop can answer them.
        std::unique_ptr<AutomationDBusService> automationBus;
        if (!virtualRuntime)
            automationBus = publishOnSessionBus();
        // The status line is made every minute; the terminal gets it when it says something new.
        const auto gate = std::make_shared<StatusLineGate>();
        auto status = Timer::scheduled(kStatusInterval, true, [rig, gate, terminal, since = Clock::now()] {
            const QString line = rig->statusLine();
            if (terminal && gate->shouldShow(line, Clock::now().timeIntervalSince(since)))
                printOut(line);
        });
        const auto say = [terminal](const QString& line) {
            if (terminal)
                printOut(line);
        };
        std::unique_ptr<SimulationChaosRun> chaos;
        if (options.chaos) {
            chaos = std::make_unique<SimulationChaosRun>(*rig, *options.chaos, sleepWake, say);
            chaos->start();
        }

        g_stopRequested = 0;
        QuitRequest::reset();
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            std::signal(sig, requestStop);
        const Date simStart = Clock::now();
        if (virtualRuntime) {
            const double end = *options.duration;
            while (!g_stopRequested && Clock::now().timeIntervalSince(simStart) < end) {
                const auto next = virtualRuntime->nextDueIn();
                const double remaining = end - Clock::now().timeIntervalSince(simStart);
                if (!next || *next > remaining) {
                    virtualRuntime->advance(remaining);
                    break;
                }
                virtualRuntime->runNext();
            }
        } else {
            WorkItem stopAt;
            if (options.duration)
                stopAt = MainQueue::after(*options.duration, [] { QCoreApplication::quit(); });
            std::unique_ptr<QSocketNotifier> stopNotifier;
            if (::pipe(g_stopPipe) == 0) {
                stopNotifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
                QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
            }
            exitCode = QCoreApplication::exec();
            stopNotifier.reset();
            for (int& fd : g_stopPipe) {
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
            }
        }
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            std::signal(sig, SIG_DFL);
        // Stopped as the program is stopped: Ctrl-C or the window's Quit lets go of the dongle, SIGTERM
        // or SIGHUP (the session's end, the terminal closed) leaves it a plan that ends passing power,
        // and the engine stops before the writes go out. What the dongle was left with is told. A
        // run that reached its end is not stopped.
        const bool byUser = QuitRequest::letsGo(g_stopRequested);
        const bool stopped = g_stopRequested || byUser;
        // The last status line says where the run stood when it ended, before the stop's own lines.
        status->invalidate();
        if (const QString line = rig->statusLine(); gate->saysSomethingNew(line))
            say(line);
        // What the dongle was left with is the run's last line, after its summaries.
        QString endLine;
        if (stopped) {
            QuitRequest::leaveDongleAndStop(byUser, [virtualRuntime] {
                if (virtualRuntime)
                    virtualRuntime->advance(1);
                else
                    QuitRequest::waitForWritesToGoOut();
            });
            endLine = rig->dongleLine();
        }
        const double simulatedHours = Clock::now().timeIntervalSince(simStart) / 3600.0;
        if (chaos) {
            say(chaos->summaryLine());
            chaos->stop();
        }
        automationBus.reset();
        if (!stopped)
            MainEngineService::shared().stop();
        SettingsStore::shared().saveSettings(SettingsStore::shared().settings());
        // The window goes once the dongle has its end and the settings are saved: nothing of its
        // teardown can keep either from happening.
        windowSession.reset();
        wakeUps.reset();
        rig->stop();
        // The engine is released on a later turn; that turn comes before the graph goes.
        if (virtualRuntime)
            virtualRuntime->runPending();
        else
            QCoreApplication::sendPostedEvents();
        status.reset();
        chaos.reset();
        rig.reset();
        graph.teardown();
        // Work still waiting may hold the last reference to parts of the graph (an engine whose
        // timers cancel on the runtime): it goes now, while the runtime is whole and installed.
        Runtime::current().discardPending();
        // The next run's clock goes on from here, unless something other than its file is there:
        // that is left as it is, and named with the files left unwritten.
        if (const QString refused = worldClockRefusal(); refused.isEmpty()) {
            writeFileAtomically(worldClockPath(),
                QByteArray::fromStdString(
                    json::Json {{kWorldEndKey, Clock::now().timeIntervalSinceReferenceDate()}}.dump()));
        } else {
            if (refused != clockRefused)
                sayWorldClockLeftInPlace(refused);
            noteWriteWithheld(worldClockPath(), refused);
        }
        // The last writes go out while the terminal still shows what could not be written.
        writeBehind.reset();
        sayWhatIsLeftUnwritten();
        VoltaroLogger::setConsoleEchoLevel(std::nullopt);
        VoltaroLogger::setConsoleShowsNotices(false);
        ConsoleNotices::setClockStart(std::nullopt);
        ConsoleNotices::setJournalShowsClock(false);
        // A run as fast as the machine allows says what it cost: the whole process, start-up and the
        // log writer's thread included, once the log is on disk. A run in (scaled) real time costs
        // what its clock makes it, and says nothing of it.
        VoltaroLogger::flush();
        if (virtualRuntime) {
            const double cpu = cpuSeconds();
            printOut(formatC("Simulated %.2f h in %.2f CPU-seconds: %.1f simulated hours per CPU-second, %.4f "
                             "CPU-seconds per simulated minute; peak memory %.1f MiB",
                simulatedHours, cpu, cpu > 0 ? simulatedHours / cpu : 0.0,
                simulatedHours > 0 ? cpu / (simulatedHours * 60) : 0.0, static_cast<double>(peakMemoryKiB()) / 1024.0));
        }
        VoltaroLogger::flush();
        if (!endLine.isEmpty())
            say(endLine);
        setConsoleSink(previousConsole);
        setConsoleLinesShown(consoleLinesWereShown);
    }
    return exitCode;
}

} // namespace voltaro
