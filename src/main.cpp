#include "app/desktop_services.h"
#include "app/headless_runner.h"
#include "app/simulation_runner.h"
#include "app/window_session.h"
#include "automation/automation_ctl.h"
#include "platform/runtime/console.h"

#include "voltaro_version.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <memory>

using namespace voltaro;

namespace {

const char* kUsage
    = "Usage: voltaro [--headless | --simulate [options]] [--help] [--version]\n"
      "\n"
      "Without options Voltaro opens its window and tray icon (a display is needed).\n"
      "\n"
      "Voltaro keeps your laptop's battery between your limits with a Bluetooth charge-limiter dongle.\n"
      "\n"
      "  --headless           run without a window on this computer's Bluetooth and battery\n"
      "  --simulate           run against a simulated dongle and laptop (kept apart from your own data)\n"
      "    --headless         no window (without a display there is none anyway)\n"
      "    --speed N|max      simulated time runs N times faster than real time, or as fast as possible\n"
      "    --for DURATION     stop after that much simulated time (90s, 45m, 6h, 2d)\n"
      "    --sim-level P      starting battery level in percent (default 50)\n"
      "    --sim-limit P      charge limit stored for the demo dongle on first use (default 80)\n"
      "    --sim-model ID     dongle model: ffd6 or ffaa (default ffd6)\n"
      "    --sim-dongles N    dongles in range, 1 to 8; only the first powers the laptop (default 1)\n"
      "    --sim-chaos R[:S]  inject random faults, R per simulated hour, reproducible from seed S (default 1)\n"
      "  ctl COMMAND          drive the running Voltaro (voltaro ctl --help lists the commands)\n"
      "  --help               show this text\n"
      "  --version            show the version\n";

} // namespace

int main(int argc, char* argv[])
{
    // Widgets only where a window will open: the headless and command-line runs stay on QtCore.
    const bool window = WindowSession::wanted(argc, argv);
    std::unique_ptr<QCoreApplication> app
        = window ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voltaro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VOLTARO_VERSION));

    registerDesktopServices();

    QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("ctl"))
        return AutomationCtl::run(args.mid(1));
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        consoleLine(QStringLiteral("voltaro %1").arg(QStringLiteral(VOLTARO_VERSION)));
        return 0;
    }
    if (!args.isEmpty() && args.first() == QLatin1String("--simulate")) {
        QString error;
        const auto options = SimulationRunner::parse(args.mid(1), error);
        if (!options) {
            std::fprintf(stderr, "voltaro: %s\n\n%s", error.toUtf8().constData(), kUsage);
            return 2;
        }
        return SimulationRunner::run(*options);
    }
    if (args == QStringList {QStringLiteral("--headless")})
        return HeadlessRunner::run();
    if (!args.isEmpty()) {
        std::fprintf(stderr, "voltaro: unknown option %s\n\n%s", args.first().toUtf8().constData(), kUsage);
        return 2;
    }
    if (window)
        return HeadlessRunner::run(); // the application, with its window and tray
    consoleLine(QStringLiteral("Voltaro %1: no display to open the window on. Try: voltaro --headless, or "
                               "voltaro --simulate")
                    .arg(QStringLiteral(VOLTARO_VERSION)));
    return 0;
}
