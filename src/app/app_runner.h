#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace voltaro {

struct ShellHooks;

// The resident application on the real backends (BlueZ, the kernel's power supplies, logind, the
// notification service): builds the graph, launches it through the application delegate, offers
// it on the session bus (the automation interface and org.freedesktop.Application), and runs until
// Ctrl-C, a termination request, the end of the session or "Quit", each of which ends it cleanly
// with the final settings save.
class AppRunner {
public:
    enum class Mode {
        headless, // no window, a status line a minute on stdout
        background, // no window at start (login); the tray where the desktop build has one
        window, // the window shown at start
    };

    struct Options {
        Mode mode = Mode::window;
        // Every log line of the files and the components' console diagnostics on the terminal too.
        bool verbose = false;
        // voltaro: links given on the command line, opened once launched.
        QList<QUrl> links;
        // Creates the window and tray (hidden) and fills in what they offer the shell; called
        // before the launch, never in a headless run. None: this build has no window.
        std::function<void(ShellHooks&)> installWindow;
    };

    // Runs until stopped; returns the exit code.
    static int run(const Options& options);

    // The line a run without a window prints at start when the sound alarm is switched on for
    // the current dongle and cannot sound here (no audio output device); empty otherwise. The
    // sound output is not asked (nor loaded) while the alarm is off.
    static QString soundAlarmProblemLine();
};

} // namespace voltaro
