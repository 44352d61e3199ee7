/*
 * Starts the program in one of its roles: the application with or without a window, a simulation,
 * the ctl client, or a short text on the terminal. Memory and file permissions are set first, then
 * the application object is made, because parsing the options needs it. The first switch returns
 * for each kind but the application, so only that kind claims the session here. Printing help or
 * the version and handing over to a running instance end with 0, a window module that fails to
 * load or a silent owner of the name with 1, and bad options with 2.
 */
#include "app/app_runner.h"
#include "app/application_bus.h"
#include "app/command_line.h"
#include "app/desktop_services.h"
#include "app/gui_module.h"
#include "app/simulation_runner.h"
#include "automation/automation_ctl.h"
#include "platform/runtime/console.h"
#include "platform/storage/app_directories.h"

#include "voltaro_version.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <sys/stat.h>

using namespace voltaro;

namespace {

// The defaults and ranges in this text are typed by hand and tied to no constant, so a change to
// an option has to be made here too.
const char* kUsage
    = "Usage: voltaro [--show | --background | --headless | voltaro:LINK | --simulate [options]] [--help] [--version]\n"
      "\n"
      "Without options Voltaro opens its window and tray icon (a display is needed).\n"
      "\n"
      "Voltaro keeps your laptop's battery between your limits with a Bluetooth charge-limiter dongle.\n"
      "One Voltaro runs per session: a second start hands its request to it and ends.\n"
      "\n"
      "  --show               show the window (the default)\n"
      "  --verbose            also print the detail of the log files on the terminal (any kind of run)\n"
      "  --background         start without a window, as at login\n"
      "  --headless           run without a window on this computer's Bluetooth and battery,\n"
      "                       with a status line when it changes (checked every minute)\n"
      "  voltaro:LINK         open a voltaro: link (a fleet pairing or sign-in link)\n"
      "  --simulate           run against a simulated dongle and laptop (kept apart from your own data)\n"
      "    --headless         no window (without a display there is none anyway)\n"
      "    --speed N|max      simulated time runs N times (0.01 to 100) faster than real time, or as fast\n"
      "                       as possible (max, with --for)\n"
      "    --for DURATION     stop after that much simulated time (1s to 3650d: 90s, 45m, 1.5h, 1h30m, 2d)\n"
      "    --sim-level P      starting battery level in percent (default 50)\n"
      "    --sim-limit P      this run's charge limit, 1 to 100, stored as if set in the window, so a later\n"
      "                       run without it keeps it (default: the stored limit, 80 on first use)\n"
      "    --sim-model ID     dongle model: ffd6 or ffaa (default ffd6)\n"
      "    --sim-pio-ends-timer  the dongles stop a running timer on an output command\n"
      "    --sim-dongles N    dongles in range, 1 to 8; only the first powers the laptop (default 1)\n"
      "    --sim-chaos R[:S]  inject random faults, R per simulated hour, reproducible from seed S (default 1)\n"
      "  ctl COMMAND          drive the running Voltaro (voltaro ctl --help lists the commands)\n"
      "  --help               show this text\n"
      "  --version            show the version\n";

} // namespace

int main(int argc, char* argv[])
{
    // Large buffers (a long charge history's text) go back to the system when freed, instead of
    // raising the allocator's threshold and staying behind in a heap that grows over weeks.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Settings, history, logs and secrets are the user's alone: every file made from here on is
    // owner-only, and so are the folders an older version made readable by others.
    ::umask(S_IRWXG | S_IRWXO);
    // The mask above works only on what is created later, so folders that already exist need this
    // call of their own.
    AppDirectories::restrictToOwner();
    // Widgets only where a window will open: the headless and command-line runs stay on QtCore and
    // never load the window code.
    const GuiEntryPoints* gui = nullptr;
    // The raw arguments are examined here because the choice decides which application object to
    // create, and the full parse further down can run only once that object exists.
    if (GuiModule::wanted(argc, argv)) {
        QString error;
        gui = GuiModule::load(error);
        // A window that was wanted but cannot be loaded ends the run; there is no silent change to
        // a headless one.
        if (!gui) {
            std::fprintf(stderr, "voltaro: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
    // Qt keeps referring to argc and argv, which as parameters of main outlive this object. It is
    // declared at this level so that it is destroyed only after the runner at the end has
    // returned.
    std::unique_ptr<QCoreApplication> app
        = gui ? gui->createApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voltaro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VOLTARO_VERSION));

    registerDesktopServices();

    // The first argument is the program's own name, so parsing starts after it.
    const CommandLine line = CommandLine::parse(QCoreApplication::arguments().mid(1));
    switch (line.kind) {
    case CommandLine::Kind::ctl:
        return AutomationCtl::run(line.ctlArguments);
    case CommandLine::Kind::help:
        std::fputs(kUsage, stdout);
        return 0;
    case CommandLine::Kind::version:
        std::printf("voltaro %s\n", VOLTARO_VERSION);
        return 0;
    case CommandLine::Kind::invalid:
        // One line that says what is wrong; the whole help would bury it.
        std::fprintf(stderr, "voltaro: %s\n", line.error.toUtf8().constData());
        return 2;
    case CommandLine::Kind::simulation:
        return SimulationRunner::run(line.simulation);
    case CommandLine::Kind::application:
        break;
    }
    // The arguments go along with the claim so that a Voltaro already running can act on them in
    // place of this process. Without a session bus no other instance can be found that way, and
    // the run goes on as if it were the first.
    switch (SingleInstance::claim(QDBusConnection::sessionBus(), line.arguments)) {
    case SingleInstance::Role::handedOver:
        std::puts("Voltaro is already running; handed over to it");
        return 0;
    case SingleInstance::Role::unanswered:
        std::fprintf(stderr, "voltaro: another process owns %s on this session and did not answer\n",
            SingleInstance::applicationId.toUtf8().constData());
        return 1;
    case SingleInstance::Role::primary:
    case SingleInstance::Role::noBus:
        break;
    }
    return AppRunner::run(line.application);
}
