#pragma once

#include <QString>
#include <functional>

namespace voltaro {

// Moves the laptop dongle into a buffered-discharge hold after a confirmed charge-limit cut: select
// basic 5 V, open the output, select basic again; when the last confirmation does not come, the
// engine moves it to closing the output. A reference type: deferred actions act only while the same
// instance is still the engine's current restore.
class DesktopBufferedHoldRestore {
public:
    enum class Step { selectBasic, openOutput, reselectBasic, closeOutput };
    enum class Evidence { basicSelected, outputOpened, outputClosed };

    struct Outcome {
        enum class Kind { ignored, send, finished };
        Kind kind = Kind::ignored;
        Step step = Step::selectBasic; // send only

        static Outcome ignored() { return {Kind::ignored, Step::selectBasic}; }
        static Outcome send(Step next) { return {Kind::send, next}; }
        static Outcome finished() { return {Kind::finished, Step::selectBasic}; }
        bool operator==(const Outcome&) const = default;
    };

    explicit DesktopBufferedHoldRestore(std::function<bool()> mayWrite)
        : mayWrite(std::move(mayWrite))
    {
    }

    // The dongle reported something; moves on when it is what the sent step waits for.
    Outcome confirm(Evidence evidence);

    // The command a step writes.
    static QString command(Step step);

    Step step = Step::selectBasic;
    bool sent = false;
    const std::function<bool()> mayWrite;
};

QString holdRestoreStepName(DesktopBufferedHoldRestore::Step step);

} // namespace voltaro
