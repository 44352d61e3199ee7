#pragma once

#include "history/charge_event.h"

#include <ostream>

// Readable failure messages for the history's records.
namespace voltaro {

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

} // namespace voltaro
