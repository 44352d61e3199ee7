// What `voltaro ARGUMENTS` asks for: the options of a run in any order, --simulate among them;
// `ctl` first, with everything after it its own.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using Kind = CommandLine::Kind;

TEST(CommandLineTest, OptionsComeInAnyOrder)
{
    // Rows leave out trailing fields that keep their defaults, so a plain application row expects
    // the window mode and no verbose output.
    struct Case {
        QStringList arguments;
        Kind kind;
        // Simulation rows give a mode only to reach the fields after it; the loop does not compare
        // it for them.
        AppRunner::Mode mode = AppRunner::Mode::window; // of an application or simulation run
        bool headless = false; // of a simulation
        bool verbose = false;
    };
    // Some rows fix which argument wins. --help and --version beat the run options on either side
    // of them, but after ctl even --help belongs to the command, so that row stays ctl. --verbose
    // may stand before ctl, while --headless and --simulate there make the line invalid.
    const Case cases[] = {
        {{}, Kind::application},
        {{"--headless"}, Kind::application, AppRunner::Mode::headless},
        {{"--headless", "--headless"}, Kind::application, AppRunner::Mode::headless}, // asked for once
        {{"--background", "voltaro://pair?code=1"}, Kind::application, AppRunner::Mode::background},
        {{"--headless", "voltaro:bogus"}, Kind::application, AppRunner::Mode::headless},
        {{"--verbose", "--background"}, Kind::application, AppRunner::Mode::background, false, true},
        {{"--background", "--verbose"}, Kind::application, AppRunner::Mode::background, false, true},
        {{"--show", "voltaro://pair?code=1"}, Kind::application},
        {{"voltaro://pair?code=1", "--show"}, Kind::application},
        {{"--simulate", "--headless"}, Kind::simulation, AppRunner::Mode::window, true},
        {{"--simulate", "--show"}, Kind::simulation}, // its window, as without --show
        {{"--headless", "--simulate"}, Kind::simulation, AppRunner::Mode::window, true},
        {{"--speed", "2", "--simulate", "--verbose"}, Kind::simulation, AppRunner::Mode::window, false, true},
        {{"--verbose", "--headless", "--simulate", "--speed", "2"}, Kind::simulation, AppRunner::Mode::window, true,
            true},
        {{"--headless", "--help"}, Kind::help},
        {{"--help", "--simulate"}, Kind::help},
        {{"--simulate", "--version"}, Kind::version},
        {{"ctl", "status"}, Kind::ctl},
        {{"--verbose", "ctl", "status"}, Kind::ctl},
        {{"ctl", "--help"}, Kind::ctl},
        {{"--frobnicate"}, Kind::invalid},
        {{"--speed", "2"}, Kind::invalid}, // an option of --simulate alone
        {{"--simulate", "--speed", "fast"}, Kind::invalid},
        {{"--headless", "ctl", "status"}, Kind::invalid},
        {{"--simulate", "ctl", "status"}, Kind::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        // An ASSERT, because the checks below read the part of the result that belongs to this
        // kind. A wrong kind ends the test here and shows the parser's own error text.
        ASSERT_EQ(line.kind, c.kind) << line.error.toStdString();
        if (c.kind == Kind::application) {
            EXPECT_EQ(line.application.mode, c.mode);
            EXPECT_EQ(line.application.verbose, c.verbose);
        } else if (c.kind == Kind::simulation) {
            EXPECT_EQ(line.simulation.headless, c.headless);
            EXPECT_EQ(line.simulation.verbose, c.verbose);
        } else if (c.kind == Kind::invalid) {
            // Only the presence of a reason is checked here; the next test compares exact wording.
            EXPECT_FALSE(line.error.isEmpty());
        }
    }
    // The link is collected as a URL and --show does not end up among the links.
    EXPECT_EQ(CommandLine::parse({"--show", "voltaro://pair?code=1"}).application.links,
        QList<QUrl> {QUrl(QStringLiteral("voltaro://pair?code=1"))});
    // --verbose is consumed by the parser, while --show stays in the arguments that are passed on.
    EXPECT_EQ(CommandLine::parse({"--verbose", "--show"}).arguments, QStringList {"--show"}) << "for the hand-over";
    // The same word on both sides of ctl: the first --verbose is the program's and is dropped from
    // the command's arguments, the second is kept for the command, in its place.
    EXPECT_EQ(CommandLine::parse({"--verbose", "ctl", "limit", "--verbose"}).ctlArguments,
        (QStringList {"limit", "--verbose"}));
    // The duration is in seconds, so 2m gives 2 * 60 = 120. --simulate stands last on purpose: the
    // options that depend on it must be accepted before it has been read.
    EXPECT_EQ(CommandLine::parse({"--speed", "max", "--for", "2m", "--simulate"}).simulation.duration, 120);
    // Refused for the option in front even though no command follows ctl. Only the start of the
    // message is compared.
    EXPECT_TRUE(CommandLine::parse({"--headless", "ctl"}).error.startsWith(QLatin1String("ctl comes first")));
}

// Two ways of running at once are refused with one line that says why (the program prints it
// alone and ends with 2), rather than one of them quietly taken.
TEST(CommandLineTest, ContradictoryOptionsAreRefusedWithWhy)
{
    // The message names the two options in the order they were typed, so swapping --show and
    // --headless swaps the names while the explanation stays the same. An unrelated option between
    // them, such as --verbose, changes nothing. With --simulate present, --background is refused
    // as no option of a simulation, even when --headless is there to clash with it too.
    const struct {
        QStringList arguments;
        const char* error;
    } cases[] = {
        {{"--show", "--headless"}, "--show and --headless do not go together: --headless runs without a window"},
        {{"--headless", "--show"}, "--headless and --show do not go together: --headless runs without a window"},
        {{"--headless", "--background"},
            "--headless and --background do not go together: --background starts Voltaro as at login, --headless "
            "runs it in this terminal"},
        {{"--background", "--verbose", "--headless"},
            "--background and --headless do not go together: --background starts Voltaro as at login, --headless "
            "runs it in this terminal"},
        {{"--background", "--show"},
            "--background and --show do not go together: --background starts without showing the window"},
        {{"--show", "voltaro://pair?code=1", "--background"},
            "--show and --background do not go together: --background starts without showing the window"},
        {{"--simulate", "--background"},
            "--background is no option of a simulation: it runs with its window, or in this terminal with "
            "--headless"},
        {{"--background", "--simulate", "--headless"},
            "--background is no option of a simulation: it runs with its window, or in this terminal with "
            "--headless"},
        {{"--simulate", "--show", "--headless"},
            "--show and --headless do not go together: --headless runs without a window"},
        {{"--headless", "--simulate", "--show"},
            "--headless and --show do not go together: --headless runs without a window"},
        {{"--frobnicate"}, "unknown option --frobnicate; voltaro --help lists the options"},
        {{"--simulate", "--frobnicate"}, "unknown simulation option --frobnicate; voltaro --help lists the options"},
        {{"--show", "ctl", "status"},
            "ctl comes first, its command after it: voltaro ctl COMMAND (--show is no option of ctl)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        // An EXPECT is enough here, since the error can be read whatever the kind is, and a
        // failing row does not hide the ones after it.
        EXPECT_EQ(line.kind, Kind::invalid);
        EXPECT_EQ(line.error.toStdString(), c.error);
    }
    // After ctl everything is the command's.
    EXPECT_EQ(CommandLine::parse({"ctl", "--show", "--headless"}).kind, Kind::ctl);
}

} // namespace
} // namespace voltaro
