#include "app/app_runner.h"

#include "app/app_delegate.h"
#include "app/application_bus.h"

#include "app/composition_root.h"
#include "app/gui_module.h"
#include "app/headless_alert_presenter.h"
#include "app/quit_request.h"
#include "app/status_line_gate.h"
#include "app/terminal_detail.h"
#include "app/user_notices.h"
#include "app/wiring_check.h"
#include "automation/automation_dbus_service.h"
#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "ble/bluetooth_permission_monitor.h"
#include "common/console_notices.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/decision/battery_floor.h"
#include "platform/bluetooth/bluez_ble_central.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/timer.h"
#include "platform/storage/atomic_file.h"
#include "platform/system/app_state.h"
#include "platform/system/sound_output.h"

#include "voltaro_version.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace voltaro {

namespace {

// The signal handler only writes to a pipe that the event loop watches.
int g_stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_stopSignal = 0;

void requestStop(int sig)
{
    g_stopSignal = sig;
    if (g_stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(g_stopPipe[1], &byte, 1);
    }
}

constexpr double kStatusInterval = 60.0;
// With no adapter Qt reports nothing when one appears, so the run looks again now and then.
constexpr double kAdapterRecheckInterval = 5.0;

void printOut(const QString& line)
{
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
}

// One line for each Bluetooth state in which no dongle can be reached, and one when it is back.
QString availabilityLine(BluetoothAvailability availability, bool serviceRunning)
{
    switch (availability) {
    case BluetoothAvailability::ready:
        return QStringLiteral("Bluetooth: adapter ready");
    case BluetoothAvailability::unsupported:
        return serviceRunning
            ? QStringLiteral("Bluetooth: no adapter found - waiting for an adapter")
            : QStringLiteral("Bluetooth: the BlueZ service (bluetoothd) is not running - waiting for it to start");
    case BluetoothAvailability::bluetoothOff:
        return QStringLiteral("Bluetooth: the adapter is switched off - waiting for it to be switched on");
    case BluetoothAvailability::permissionDenied:
        return QStringLiteral("Bluetooth: access refused by the system - waiting for access");
    case BluetoothAvailability::resetting:
    case BluetoothAvailability::unknown:
        break;
    }
    return {};
}

QString statusLine(const Date& startedAt)
{
    // The run's time as the notices count it (hours, minutes, seconds): one clock on the terminal.
    const auto seconds = static_cast<int>(std::floor(std::max(0.0, Clock::now().timeIntervalSince(startedAt))));
    auto& battery = BatteryManager::shared();
    const bool charging = battery.isCharging();
    const QString state = charging                    ? QStringLiteral("charging")
        : battery.hostExternalPower().value_or(false) ? QStringLiteral("on power, not charging")
                                                      : QStringLiteral("on battery");
    const int level = battery.batteryLevel();
    // A computer without a battery (a desktop) has no level to keep, and is not "on battery".
    const bool noBattery = level < 0 && !battery.getHostBatteryDescription();
    const auto& service = MainEngineService::shared();
    const auto engine = service.engine;
    QString dongle = QStringLiteral("-");
    // The output as the dongle last reported it on this link; unknown until it answered.
    if (engine && engine->controlEngineRunning.get())
        dongle = !engine->outputGateReport ? QStringLiteral("?")
            : engine->outputGateReport->on ? QStringLiteral("on")
                                           : QStringLiteral("off");
    else if (service.isScanning)
        dongle = QStringLiteral("scanning");
    else if (service.isVerifying)
        dongle = QStringLiteral("verifying");
    // The last output command as the dongle got it: a cut is its off-timer's arming.
    QString last = engine ? engine->lastSentPIOCommand.get().value_or(QString()) : QString();
    if (engine && engine->lastWrittenPIOCommand && engine->lastWrittenPIOCommand->command == last)
        last = engine->lastWrittenPIOCommand->wire;
    const auto settings = SettingsStore::shared().currentSettings();
    const QString levelText = noBattery ? QString::fromLatin1(StatusLineGate::kNoBatteryFound)
        : level < 0                     ? QStringLiteral("battery   ?  ")
                                        : formatC("battery %5.1f%%", double(level));
    const QString floor = engine && engine->controlEngineRunning.get() && BatteryFloor::shared().holdsPowerOn()
        ? QStringLiteral(" | ") + BatteryFloor::statusLineText()
        : QString();
    const QString limit = settings
        ? StatusLineGate::limitField(static_cast<int>(settings->chargeLimit), settings->chargingSchedulerEnabled)
        : StatusLineGate::limitField(0, false);
    // The battery's own power, as a simulation shows it: into the battery while charging, out of it
    // on battery (the dongle's watts also feed the computer and say nothing of the battery).
    QString watts = QStringLiteral("     ?");
    if (noBattery) {
        watts = formatC("%+6.1f", 0.0);
    } else if (const auto description = battery.getHostBatteryDescription()) {
        const QVariant current = description->value(QStringLiteral("Current"));
        const QVariant volts = description->value(QStringLiteral("Voltage"));
        if (current.typeId() == QMetaType::LongLong && current.toLongLong() == 0)
            watts = formatC("%+6.1f", 0.0);
        else if (current.typeId() == QMetaType::LongLong && volts.typeId() == QMetaType::LongLong)
            watts = formatC("%+6.1f", double(current.toLongLong()) * double(volts.toLongLong()) / 1e6);
    }
    return formatC("[%02d:%02d:%02d] %s %s W %-22s | dongle %-9s | %s | last %s%s", seconds / 3600, seconds / 60 % 60,
        seconds % 60, levelText.toUtf8().constData(), watts.toUtf8().constData(),
        noBattery ? "" : state.toUtf8().constData(), dongle.toUtf8().constData(), limit.toUtf8().constData(),
        last.isEmpty() ? "-" : last.toUtf8().constData(), floor.toUtf8().constData());
}

} // namespace

QString AppRunner::soundAlarmProblemLine()
{
    const auto settings = SettingsStore::shared().currentSettings();
    if (!settings || !settings->soundAlarmWhenTargetReached)
        return {};
    const auto problem = SoundOutput::shared().outputProblem();
    return problem ? QStringLiteral("Sound alarm: %1 - the alarm at the charge limit cannot sound").arg(*problem)
                   : QString();
}

int AppRunner::run(const Options& options)
{
    const bool headless = options.mode == Mode::headless;
    int exitCode = 0;
    setTerminalDetailShown(options.verbose);
    ScopedAppContext context;
    Backends backends = Backends::real();
    backends.withScreens = !headless;
    CompositionRoot graph(std::move(backends));
    graph.build();
    if (const QString error = wiringError(AppContext::current()); !error.isEmpty()) {
        std::fprintf(stderr, "voltaro: %s\n", error.toUtf8().constData());
        return 1;
    }
    // The terminal of a headless run shows the status lines and the notices (also in the journal,
    // where a desktop session keeps the stdout of a windowed run: that shows none of them).
    VoltaroLogger::setConsoleShowsNotices(headless);
    // The notices count the run's time as the status lines do.
    const Date startedAt = Clock::now();
    ConsoleNotices::setClockStart(startedAt);
    if (options.verbose)
        VoltaroLogger::setConsoleEchoLevel(LogLevel::important);
    const bool consoleLinesWereShown = setConsoleLinesShown(options.verbose);
    auto notices = std::make_unique<UserNotices>();

    ShellHooks hooks;
    // With a display (a widget application) the window and the tray come up; the window shows when
    // the launch activates it, so a start at login stays in the tray.
    std::unique_ptr<WindowHost> windowSession;
    if (const GuiEntryPoints* gui = GuiModule::entryPoints(); gui && !headless)
        windowSession = gui->startWindow(false);
    if (windowSession)
        windowSession->installHooks(hooks);
    else if (!headless && options.installWindow)
        options.installWindow(hooks);
    else if (!headless)
        // The window code is loaded only where a display is named (main.cpp).
        printOut(QStringLiteral("Voltaro %1: no display found (DISPLAY and WAYLAND_DISPLAY are not set); running "
                                "without a window (voltaro ctl drives it)")
                     .arg(QStringLiteral(VOLTARO_VERSION)));
    if (headless) {
        // Links handed over by a second start have nowhere to go without a window: say so.
        hooks.openUrl = [](const QUrl&) {
            printOut(QStringLiteral("Voltaro: a voltaro: link was handed over; it needs the window"));
        };
        hooks.showWindow = [] { printOut(QStringLiteral("Voltaro: asked to show itself; running without a window")); };
    }
    AppDelegate delegate(std::move(hooks));

    // `voltaro ctl`, the launcher's actions and a second start reach this process on the session
    // bus, from before the launch so that nothing asked meanwhile is refused.
    auto bus = publishOnSessionBus();

    if (headless)
        printOut(QStringLiteral("Voltaro %1: keeping this computer's battery within its limits (Ctrl-C to stop)")
                     .arg(QStringLiteral(VOLTARO_VERSION)));

    // Bluetooth trouble is told once per change, then the run waits for it to clear.
    std::optional<QString> told;
    auto availability
        = BluetoothPermissionMonitor::shared().availability.subscribe([&told, headless](BluetoothAvailability a) {
              const QString line = availabilityLine(a, BluetoothPermissionMonitor::shared().bluetoothServiceRunning());
              if (!headless || line.isEmpty() || told == line || (!told && a == BluetoothAvailability::ready))
                  return;
              told = line;
              printOut(line);
          });
    auto adapterCheck = Timer::scheduled(kAdapterRecheckInterval, true, [] {
        auto central = BLEManager::shared().centralManager;
        if (auto bluez = std::dynamic_pointer_cast<BluezBleCentral>(central);
            bluez && bluez->state() == BleManagerState::unsupported)
            bluez->recheckAdapter();
    });

    delegate.didFinishLaunching();
    if (options.mode == Mode::window)
        delegate.activate();
    // The sound alarm has no other way to be heard: a run that cannot sound it says so once.
    if (headless)
        if (const QString line = soundAlarmProblemLine(); !line.isEmpty())
            printOut(line);
    for (const QUrl& url : options.links)
        delegate.open(url);

    std::shared_ptr<Timer> status;
    const auto gate = std::make_shared<StatusLineGate>();
    if (headless)
        status = Timer::scheduled(kStatusInterval, true, [startedAt, gate] {
            const QString line = statusLine(startedAt);
            if (gate->shouldShow(line, Clock::now().timeIntervalSince(startedAt)))
                printOut(line);
        });

    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (::pipe(g_stopPipe) == 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    }
    // SIGHUP: the terminal or the session went away (logout).
    g_stopSignal = 0;
    QuitRequest::reset();
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, requestStop);
    exitCode = QCoreApplication::exec();
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, SIG_DFL);
    stopNotifier.reset();
    for (int& fd : g_stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    if (const QString line = statusLine(startedAt); headless && gate->saysSomethingNew(line))
        printOut(line);
    if (status)
        status->invalidate();
    adapterCheck->invalidate();
    bus.reset();
    // The window stays until the end below is done, and shows no alert of it (none is answered now).
    if (windowSession)
        AppContext::current().set<AlertPresenter>(std::make_shared<HeadlessAlertPresenter>());
    // Quitting (the menu, Ctrl+Q, Ctrl-C) lets go of the dongle, and so does a session's end with no
    // shutdown (SIGTERM, SIGHUP, a logout through the session manager): the laptop may stay on with
    // nobody watching. After a shutdown logind announced, the dongle keeps the plan that holds the
    // limit while the laptop is off.
    // Stopping releases the dongle with its output as that left it; the final save follows, so the
    // settings reach disk before the graph goes. What was written to the dongle goes out before the
    // link ends with the process.
    QuitRequest::leaveDongleAndStop(QuitRequest::letsGo(g_stopSignal));
    // Said at the end, as a simulation says it: what the dongle took of what was written to it.
    const QString leftWith = QuitRequest::leftWithLineFromWrites();
    delegate.applicationWillTerminate();
    // The window and the tray go only once the dongle has its end and the settings are on disk:
    // nothing of their teardown can keep either from happening.
    windowSession.reset();
    QCoreApplication::sendPostedEvents();
    status.reset();
    adapterCheck.reset();
    availability.reset();
    notices.reset();
    graph.teardown();
    // Work still waiting may hold the last reference to parts of the graph; they go now, while
    // the logger and everything they report to are still here.
    Runtime::current().discardPending();
    // The stores made their last writes as they went: a file that kept failing is named while the
    // terminal and the journal still take the line.
    const bool allWritten = sayWhatIsLeftUnwritten();
    VoltaroLogger::setConsoleEchoLevel(std::nullopt);
    VoltaroLogger::setConsoleShowsNotices(false);
    ConsoleNotices::setClockStart(std::nullopt);
    setConsoleLinesShown(consoleLinesWereShown);
    if (headless && !leftWith.isEmpty())
        printOut(leftWith);
    if (headless)
        printOut(allWritten ? QStringLiteral("Voltaro stopped; settings saved") : QStringLiteral("Voltaro stopped"));
    VoltaroLogger::flush();
    return exitCode;
}

} // namespace voltaro
