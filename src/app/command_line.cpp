#include "app/command_line.h"

#include "app/application_bus.h"

namespace voltaro {

CommandLine CommandLine::parse(const QStringList& given)
{
    CommandLine line;
    const QString verboseOption = QStringLiteral("--verbose");
    if (const qsizetype ctl = given.indexOf(QStringLiteral("ctl")); ctl >= 0) {
        for (const QString& before : given.first(ctl)) {
            if (before != verboseOption) {
                line.kind = Kind::invalid;
                line.error = QStringLiteral("ctl comes first, its command after it: voltaro ctl COMMAND (%1 is "
                                            "no option of ctl)")
                                 .arg(before);
                return line;
            }
        }
        line.kind = Kind::ctl;
        line.ctlArguments = given.mid(ctl + 1);
        return line;
    }
    QStringList args = given;
    // The detail on the terminal as well, for any kind of run.
    const bool verbose = args.removeAll(verboseOption) > 0;
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        line.kind = Kind::help;
        return line;
    }
    if (args.contains(QStringLiteral("--version"))) {
        line.kind = Kind::version;
        return line;
    }
    line.arguments = args;
    if (args.removeAll(QStringLiteral("--simulate")) > 0) {
        auto options = SimulationRunner::parse(args, line.error);
        if (!options) {
            line.kind = Kind::invalid;
            return line;
        }
        line.kind = Kind::simulation;
        line.simulation = std::move(*options);
        line.simulation.verbose = line.simulation.verbose || verbose;
        return line;
    }
    line.kind = Kind::application;
    line.application.verbose = verbose;
    line.application.links = SingleInstance::links(args);
    for (const QString& arg : args) {
        if (arg == QLatin1String("--headless"))
            line.application.mode = AppRunner::Mode::headless;
        else if (arg == QLatin1String("--background"))
            line.application.mode = AppRunner::Mode::background;
        else if (arg != QLatin1String("--show") && !line.application.links.contains(QUrl(arg))) {
            line.kind = Kind::invalid;
            line.error = QStringLiteral("unknown option ") + arg;
            return line;
        }
    }
    return line;
}

} // namespace voltaro
