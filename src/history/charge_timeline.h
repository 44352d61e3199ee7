#pragma once

#include "history/charge_event.h"
#include "platform/format/calendar.h"
#include "platform/runtime/date.h"

#include <optional>
#include <vector>

namespace voltaro {

// The timeline bar of the charge history: positions are fractions of the window from `now - span`
// (0) to `now` (1).
namespace ChargeTimeline {

struct Marker {
    double position = 0;
    ChargeEvent event;
    bool operator==(const Marker&) const = default;
};

struct Segment {
    double start = 0;
    double end = 0;
    std::optional<bool> charging; // none: unknown
    bool operator==(const Segment&) const = default;
};

struct Tick {
    double position = 0;
    Date date;
    bool operator==(const Tick&) const = default;
};

// The events inside the window, both ends included, oldest first.
std::vector<ChargeEvent> windowEvents(const std::vector<ChargeEvent>& events, Date now, double span);
std::vector<Marker> markers(const std::vector<ChargeEvent>& events, Date now, double span);
std::vector<Segment> segments(const std::vector<ChargeEvent>& events, Date now, double span);
// Local full hours whose hour of day is a multiple of `everyHours`.
std::vector<Tick> ticks(Date now, int everyHours, const Calendar& calendar, double span);
double chargingDuration(const std::vector<ChargeEvent>& events, Date now, double span);
double dischargingDuration(const std::vector<ChargeEvent>& events, Date now, double span);

} // namespace ChargeTimeline

} // namespace voltaro
