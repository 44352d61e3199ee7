/*
 * Turns history records into one-line text that GoogleTest finds by argument-dependent lookup when
 * an expectation fails, hence the overloads' place in voltaro.
 */
#pragma once

#include "history/charge_event.h"
#include "history/charge_session.h"

#include <ostream>

// Readable failure messages for the history's records.
namespace voltaro {

// Attached totals show only as a flag, so events differing in those values alone print alike.
inline void PrintTo(const ChargeEvent& e, std::ostream* os)
{
    *os << (e.kind == ChargeEventKind::chargingStarted ? "started" : "stopped") << '@'
        << e.date.isoString().toStdString() << " level " << e.batteryLevel << (e.lowPower ? " low-power" : "")
        << (e.session ? " +session" : "");
}

inline void PrintTo(const RecordedChargeEvent& r, std::ostream* os)
{
    *os << '#' << r.serial << ' ';
    PrintTo(r.event, os);
}

// A missing start prints as "-", a missing end as "open".
inline void PrintTo(const ChargeSession& s, std::ostream* os)
{
    *os << (s.kind == ChargeSession::Kind::charging ? "charging " : "discharging ")
        << (s.start ? s.start->isoString().toStdString() : "-") << " .. "
        << (s.end ? s.end->isoString().toStdString() : "open") << (s.buffered ? " buffered" : "")
        << (s.stats ? " stats " + std::to_string(s.stats->samples) : "");
}

} // namespace voltaro
