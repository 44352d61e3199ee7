/*
 * Turns a list of charging events into points, stretches and hour marks on a bar covering the last
 * `span` seconds, and sums the stretches into durations. The input may come in any order, because
 * a sorted copy is made first. Stretches are cut at the points of the events inside the window,
 * and the durations add up those same stretches, so bar and totals agree. Nothing is kept between
 * calls, and `span` must be above zero because positions are divided by it.
 */
#include "history/charge_timeline.h"

#include <algorithm>
#include <cmath>

namespace voltaro::ChargeTimeline {

namespace {

std::vector<ChargeEvent> byDate(const std::vector<ChargeEvent>& events)
{
    std::vector<ChargeEvent> sorted = events;
    // The sort is stable: of two events with the same date, the later one in the list decides the
    // state after that moment.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    return sorted;
}

bool isStart(const ChargeEvent& e)
{
    return e.kind == ChargeEventKind::chargingStarted;
}

double durationWhere(const std::vector<ChargeEvent>& events, Date now, double span, bool charging)
{
    double total = 0;
    // An unknown stretch equals neither true nor false, so the two durations may add up to less
    // than `span`. With a span of 86400, a charging stretch from 0.25 to 0.5 adds 21600 seconds.
    for (const auto& segment : segments(events, now, span))
        if (segment.charging == charging)
            total += (segment.end - segment.start) * span;
    return total;
}

} // namespace

std::vector<ChargeEvent> windowEvents(const std::vector<ChargeEvent>& events, Date now, double span)
{
    const Date windowStart = now.addingTimeInterval(-span);
    std::vector<ChargeEvent> inside;
    for (const auto& event : byDate(events))
        if (event.date >= windowStart && event.date <= now)
            inside.push_back(event);
    return inside;
}

std::vector<Marker> markers(const std::vector<ChargeEvent>& events, Date now, double span)
{
    const Date windowStart = now.addingTimeInterval(-span);
    std::vector<Marker> result;
    for (const auto& event : windowEvents(events, now, span))
        result.push_back({event.date.timeIntervalSince(windowStart) / span, event});
    return result;
}

std::vector<Segment> segments(const std::vector<ChargeEvent>& events, Date now, double span)
{
    if (events.empty())
        return {{0, 1, std::nullopt}};
    const Date windowStart = now.addingTimeInterval(-span);
    const auto sorted = byDate(events);
    const auto inside = markers(events, now, span);

    // The state when the window opens: the last event before it. With none, the log began inside
    // the window, and the time before its first event is unknown.
    std::optional<bool> state;
    const auto before
        = std::find_if(sorted.rbegin(), sorted.rend(), [&](const auto& e) { return e.date < windowStart; });
    if (before != sorted.rend())
        state = isStart(*before);

    std::vector<Segment> result;
    double cursor = 0;
    for (const auto& marker : inside) {
        // An event at the cursor adds no empty stretch and only changes the state, so an event at
        // exactly 0 leaves no unknown time before the next one.
        if (marker.position > cursor)
            result.push_back({cursor, marker.position, state});
        cursor = std::max(cursor, marker.position);
        state = isStart(marker.event);
    }
    if (cursor < 1)
        result.push_back({cursor, 1, state});
    return result;
}

std::vector<Tick> ticks(Date now, int everyHours, const Calendar& calendar, double span)
{
    if (everyHours <= 0)
        return {};
    const Date windowStart = now.addingTimeInterval(-span);
    // The local hour that holds the window start (time zones with half-hour offsets included).
    const auto parts = calendar.components(windowStart);
    const double seconds = windowStart.timeIntervalSinceReferenceDate();
    // A window start of 10:20:30.5 is 1230.5 seconds into its hour; going back gives 10:00, which
    // lies before the window, so the first candidate is 11:00.
    const double intoHour = parts.minute * 60.0 + parts.second + (seconds - std::floor(seconds));
    Date hour = windowStart.addingTimeInterval(-intoHour);
    if (hour < windowStart)
        hour = hour.addingTimeInterval(3600);
    std::vector<Tick> result;
    for (; hour <= now; hour = hour.addingTimeInterval(3600))
        if (calendar.components(hour).hour % everyHours == 0)
            result.push_back({hour.timeIntervalSince(windowStart) / span, hour});
    return result;
}

double chargingDuration(const std::vector<ChargeEvent>& events, Date now, double span)
{
    return durationWhere(events, now, span, true);
}

double dischargingDuration(const std::vector<ChargeEvent>& events, Date now, double span)
{
    return durationWhere(events, now, span, false);
}

} // namespace voltaro::ChargeTimeline
