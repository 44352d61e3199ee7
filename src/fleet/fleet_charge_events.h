#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace voltaro {

// One charge event as the fleet receives it.
struct FleetChargeEvent {
    double at = 0; // seconds since 1970
    nlohmann::json payload; // the event's fleet record
    double mark = 0; // where the upload stands once this event is sent: the event's date
};

// The charge history as the upload reads it.
class FleetChargeEventSource {
public:
    virtual ~FleetChargeEventSource() = default;
    // Events from 30 days before `now` up to `now`, dated strictly after the mark `after` when
    // given, oldest first, at most the first 500.
    virtual std::vector<FleetChargeEvent> uploadCandidates(std::optional<double> after, double now) = 0;
    // The mark for an older version's, which counted the source's recording numbers; none when
    // nothing the source still holds was sent under it.
    virtual std::optional<double> markForRecordingNumber(double number) = 0;
};

} // namespace voltaro
