/*
 * Sorts the arguments into one kind of run, in a fixed order: ctl, help, version, simulation, and
 * otherwise the application. The first kind that fits returns at once, so the later checks never
 * see its arguments. Anything refused comes back as Kind::invalid with a line in error; nothing is
 * printed or started here.
 */
#include "app/command_line.h"

#include "app/application_bus.h"

namespace voltaro {

namespace {

const QString kShow = QStringLiteral("--show");
const QString kBackground = QStringLiteral("--background");
const QString kHeadless = QStringLiteral("--headless");

// Two ways of running named together: neither is surely what the user meant, so the run does not
// start. `first` is the one given first.
QString clash(const QString& first, const QString& second)
{
    // Matches the pair in either order, so the reason is the same whichever option came first,
    // while the message still names them as given.
    const auto is = [&](const QString& a, const QString& b) {
        return (first == a && second == b) || (first == b && second == a);
    };
    // The last branch takes whatever pair is left, so callers must pass two different options out
    // of the three.
    QString why;
    if (is(kShow, kHeadless))
        why = QStringLiteral("--headless runs without a window");
    else if (is(kShow, kBackground))
        why = QStringLiteral("--background starts without showing the window");
    else
        why = QStringLiteral("--background starts Voltaro as at login, --headless runs it in this terminal");
    return QStringLiteral("%1 and %2 do not go together: %3").arg(first, second, why);
}

} // namespace

CommandLine CommandLine::parse(const QStringList& given)
{
    CommandLine line;
    const QString verboseOption = QStringLiteral("--verbose");
    // Looked for before anything else, so that options after ctl stay part of its command:
    // "--verbose ctl status --help" gives the ctl arguments "status" and "--help", not the help.
    // "--show ctl status" is refused, naming --show.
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
    // Help wins over everything still in the list, even an unknown option beside it.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        line.kind = Kind::help;
        return line;
    }
    if (args.contains(QStringLiteral("--version"))) {
        line.kind = Kind::version;
        return line;
    }
    // Taken before the removals below, so --simulate and --show are still in it.
    line.arguments = args;
    if (args.removeAll(QStringLiteral("--simulate")) > 0) {
        // A simulation shows its window unless --headless, as the application does; it has no
        // start as at login.
        if (args.contains(kBackground)) {
            line.kind = Kind::invalid;
            line.error = QStringLiteral("--background is no option of a simulation: it runs with its window, or "
                                        "in this terminal with --headless");
            return line;
        }
        if (args.contains(kShow) && args.contains(kHeadless)) {
            line.kind = Kind::invalid;
            // The positions decide which option is named first: "--headless --simulate --show"
            // reports --headless and then --show.
            line.error
                = args.indexOf(kShow) < args.indexOf(kHeadless) ? clash(kShow, kHeadless) : clash(kHeadless, kShow);
            return line;
        }
        args.removeAll(kShow); // the window, as without it
        auto options = SimulationRunner::parse(args, line.error);
        if (!options) {
            line.kind = Kind::invalid;
            return line;
        }
        line.kind = Kind::simulation;
        line.simulation = std::move(*options);
        // --verbose was taken out of the list above, so the simulation's parser could not see it;
        // it is added back here.
        line.simulation.verbose = line.simulation.verbose || verbose;
        return line;
    }
    line.kind = Kind::application;
    line.application.verbose = verbose;
    // Collected before the loop, which needs them to tell a link from an unknown option.
    line.application.links = SingleInstance::links(args);
    // The way of running asked for; the same option twice asks for it once.
    QString mode;
    for (const QString& arg : args) {
        if (arg == kShow || arg == kBackground || arg == kHeadless) {
            // "--show --show" passes, while "--show --background" stops at the second option, with
            // --show named first.
            if (!mode.isEmpty() && mode != arg) {
                line.kind = Kind::invalid;
                line.error = clash(mode, arg);
                return line;
            }
            // --show is only remembered, to detect a clash; the mode itself stays at its default.
            mode = arg;
            if (arg == kHeadless)
                line.application.mode = AppRunner::Mode::headless;
            else if (arg == kBackground)
                line.application.mode = AppRunner::Mode::background;
        } else if (!line.application.links.contains(QUrl(arg))) {
            // Neither a way of running nor an accepted link. The first such argument ends the
            // parse, whatever was understood before it.
            line.kind = Kind::invalid;
            line.error = QStringLiteral("unknown option %1; voltaro --help lists the options").arg(arg);
            return line;
        }
    }
    return line;
}

} // namespace voltaro
