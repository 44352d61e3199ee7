#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// Decides which of the once-a-minute status lines of a headless or simulated run reach the
// terminal: a line whose battery level has passed a step of five percent, or whose state, dongle,
// limit or source differs from the last one shown (the last command alone makes no new line), and
// otherwise one every ten minutes.
// In steady control the terminal then gets a few dozen lines an hour instead of sixty, and still
// every change within a minute.
class StatusLineGate {
public:
    static constexpr double kQuietInterval = 600.0;
    static constexpr int kLevelStep = 5;
    // In place of the battery's level where the computer has none.
    static constexpr const char* kNoBatteryFound = "no battery found";

    // `elapsedSeconds`: the run's time so far. True when `line` is to be shown (it is then remembered).
    bool shouldShow(const QString& line, double elapsedSeconds);
    // The line at the stop: shown unless the last line shown already said the same.
    bool saysSomethingNew(const QString& line) const;

    // The status line's limit field: the level being held, which a schedule may set instead of the
    // stored limit ("limit 90% (schedule)").
    static QString limitField(int chargeLimit, bool chargingSchedulerEnabled);
    // The level that field names: the stored limit, or the schedule's while one holds another.
    static int heldLimit(int chargeLimit, bool chargingSchedulerEnabled);

private:
    std::optional<QString> shownKey_;
    double shownAt_ = 0;
};

} // namespace voltaro
