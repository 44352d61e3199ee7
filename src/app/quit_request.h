#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace voltaro {

// How a run was asked to end, and what the dongle is left with for it. The user's own quit (the
// menu, Ctrl+Q, Ctrl-C in the terminal) lets go of the dongle: the output on, no timer, no notes
// that our cut may hold the charge away, whatever the manual switch holds. So does any other end
// with no shutdown (a logout through the session manager, SIGTERM or SIGHUP when the session ends):
// the laptop may stay on with nobody watching. After a shutdown announced by the system the dongle
// keeps the shutdown's plan, which holds the limit while the laptop is off.
class QuitRequest {
public:
    // The user chose to quit: the run ends, and lets go.
    static void quitByUser();
    static bool byUser();
    // A new run starts with nobody having asked.
    static void reset();
    // Whether the run that ended lets go: `stopSignal` is the signal that stopped its loop, or 0.
    // Ctrl-C in the terminal is the user's quit; SIGTERM and SIGHUP are the session's end, and so is
    // a loop ended by nobody's "Quit" (the session manager's logout).
    static bool letsGo(int stopSignal);

    // At the end of a run, once the loop has stopped.
    static void leaveDongle(bool byUser);
    // The end of a run as the program ends: the dongle is left what `byUser` asks for, the
    // connection service and its engine stop in the same turn (so that no decision of theirs
    // undoes it, such as a cut above the limit), then `writesGoOut` turns the loop until the dongle
    // has taken the writes.
    static void leaveDongleAndStop(bool byUser, const std::function<void()>& writesGoOut = waitForWritesToGoOut);
    // The writes go out one at a time, and the link ends with the process: turns the loop until the
    // dongle has taken them, or for a moment (3 s) if it does not answer.
    static void waitForWritesToGoOut();
    // The run's last word on the dongle: "Voltaro left with its output on, timer none". A timer
    // mode (0 none, 1 on-timer, 2 off-timer) that no command told is left out. Where the run's
    // let-go switched the manual switch's "Output off" on, the line says so.
    static QString leftWithLine(bool outputOn, std::optional<int> timerMode);
    // That line from what the dongle acknowledged, or nothing when no output command reached it.
    static QString leftWithLineFromWrites();
};

} // namespace voltaro
