#pragma once

#include "platform/runtime/date.h"

#include <optional>

namespace voltaro::ConsoleNotices {

// How the terminal shows the lines for people (VoltaroLogger::setConsoleShowsNotices) without the
// --verbose echo: "[time] text", a warning or an error as "[time] WARNING (origin): text", the
// origin being the log category, or the platform layer's own for its lines. The echo prints every
// line in the full form of the log files instead.
//
// The time those lines show: hours, minutes and seconds since `start` (the run's start, as its
// status lines count it), or the time of day without one.
void setClockStart(std::optional<Date> start);

// Whether the journal's lines begin with that time too (off at start): a simulation's, whose
// clock is not the journal's own. The journal shows no other time in its lines.
void setJournalShowsClock(bool shown);

} // namespace voltaro::ConsoleNotices
