#pragma once

#include "history/charge_event.h"
#include "history/charge_session_accumulator.h"
#include "platform/runtime/date.h"

#include <QString>
#include <optional>
#include <vector>

namespace voltaro {

// One charging or discharging period between two events of the log.
struct ChargeSession {
    enum class Kind { charging, discharging };

    Kind kind = Kind::charging;
    std::optional<Date> start {};
    std::optional<Date> end {}; // none while it is still open
    std::optional<std::int64_t> startLevel {};
    std::optional<std::int64_t> endLevel {};
    bool buffered = false; // the low-power flag of the stop event that bounds it
    std::optional<ChargeSessionStats> stats {};

    bool operator==(const ChargeSession&) const = default;

    bool isOngoing() const { return !end; }
    // Tells rows apart: "charging@1766000000.0" (seconds since 1970 of the start, else of the end,
    // else 0).
    QString key() const;
    std::optional<double> duration(Date now) const;

    // The periods that reach into the window of `span` seconds before `now`, newest first;
    // `openStats` is the summary of the one still open.
    static std::vector<ChargeSession> sessions(const std::vector<ChargeEvent>& events, Date now,
        const std::optional<ChargeSessionStats>& openStats, double span);
};

} // namespace voltaro
