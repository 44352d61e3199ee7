/*
 * Turns a flat log of start and stop events into charging and discharging periods for a time
 * window. `sessions` sorts the events, drops repeated kinds and future dates, then lets each
 * remaining event open a period that the next one closes, so neighbouring periods share a
 * boundary. Nothing is kept between calls: an open period has no end, and `now` stands in for it
 * wherever a length or a cut-off is needed.
 */
#include "history/charge_session.h"

#include "platform/format/text_format.h"

#include <algorithm>

namespace voltaro {

QString ChargeSession::key() const
{
    // The start is preferred because it stays the same when an open period gets its end, so the
    // key does too.
    const double seconds = start ? start->timeIntervalSince1970() : end ? end->timeIntervalSince1970() : 0.0;
    return (kind == Kind::charging ? QStringLiteral("charging@") : QStringLiteral("discharging@"))
        + swiftDescription(seconds);
}

std::optional<double> ChargeSession::duration(Date now) const
{
    if (!start)
        return std::nullopt;
    return end.value_or(now).timeIntervalSince(*start);
}

std::vector<ChargeSession> ChargeSession::sessions(
    const std::vector<ChargeEvent>& events, Date now, const std::optional<ChargeSessionStats>& openStats, double span)
{
    const Date windowStart = now.addingTimeInterval(-span);
    std::vector<ChargeEvent> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    // Alternating starts and stops: a repeated kind adds nothing to the periods.
    std::vector<ChargeEvent> kept;
    // Starts at 10:00 and 10:05 followed by a stop at 11:00 give one charging period from 10:00 to
    // 11:00.
    for (const auto& event : sorted)
        if (event.date <= now && (kept.empty() || kept.back().kind != event.kind))
            kept.push_back(event);
    if (kept.empty())
        return {};

    const auto isStop = [](const ChargeEvent& e) { return e.kind == ChargeEventKind::chargingStopped; };
    // The history starts at its first event: what came before it was not recorded.
    std::vector<ChargeSession> periods;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const ChargeEvent& e = kept[i];
        const ChargeEvent* next = i + 1 < kept.size() ? &kept[i + 1] : nullptr;
        ChargeSession period;
        period.kind = isStop(e) ? Kind::discharging : Kind::charging;
        period.start = e.date;
        period.startLevel = e.batteryLevel;
        if (next) {
            period.end = next->date;
            period.endLevel = next->batteryLevel;
            period.stats = next->session; // recorded with the event that closed the period
        } else {
            period.stats = openStats;
        }
        // A discharging period takes the flag from the stop that opens it, a charging one from the
        // stop that closes it; a charging period still open has none yet and gets false.
        period.buffered = isStop(e) ? e.lowPower : next && next->lowPower;
        periods.push_back(std::move(period));
    }
    // Filtering comes after the pairing so that a period reaching into the window keeps its real
    // start: with a span of 24 hours, one from 30 to 20 hours ago stays whole.
    std::erase_if(periods, [&](const ChargeSession& p) { return p.end.value_or(now) < windowStart; });
    std::reverse(periods.begin(), periods.end());
    return periods;
}

} // namespace voltaro
