#pragma once

#include <QUuid>
#include <optional>

namespace voltaro {

// The dongles that may still hold a test cut of the connection check (its off-timer, and on a USB-PD
// dongle its 5 V hold): the cut went out and the dongle never acknowledged what put it back, as the
// link went in the middle of the test. Kept in the user-defaults store, so that the check puts them
// right when it reaches them again, in this run or a later one. At most `maxEntries` are kept, the
// oldest dropped first. Main thread only.
class LeftTestCuts {
public:
    static constexpr int maxEntries = 16;

    struct Entry {
        bool fiveVoltHold = false; // the test's 5 V hold may stand (the dongle had none of its own)
    };

    // A test cut goes out to `dongle`; `fiveVoltHold`, when given, says whether its 5 V hold is ours
    // (otherwise what was noted before stays).
    static void remember(const QUuid& dongle, std::optional<bool> fiveVoltHold = std::nullopt);
    // The dongle acknowledged what puts it right, or something in charge of it now replaced it.
    static void forget(const QUuid& dongle);
    static std::optional<Entry> find(const QUuid& dongle);
    static bool contains(const QUuid& dongle) { return find(dongle).has_value(); }

    // The timer a test cut of ours arms ("AT+TMOF<off> AT+TMON65535 AT+PWMT2", `off` as long as the
    // check's off-timer, or the shorter one at the battery floor): never a dongle's own plan.
    static bool isTestCutTimer(std::optional<int> offSeconds, std::optional<int> onSeconds, std::optional<int> mode);
};

} // namespace voltaro
