#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"

#include "voltaro_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace voltaro;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voltaro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VOLTARO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Voltaro keeps your battery between your limits with a Bluetooth charge-limiter dongle."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption simulate(
        QStringLiteral("simulate"), QStringLiteral("Run against the simulated dongle and host."));
    parser.addOption(simulate);
    parser.process(app);

    ScopedAppContext context; // shared instances go before the application object

    if (parser.isSet(simulate)) {
        consoleLine(QStringLiteral("The simulated dongle is not part of this build yet; nothing to run."));
        return 0;
    }
    consoleLine(QStringLiteral("Voltaro %1: the charge control is not part of this build yet.")
                    .arg(QStringLiteral(VOLTARO_VERSION)));
    return 0;
}
