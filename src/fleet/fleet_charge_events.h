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
};

// The charge history as the upload reads it.
class FleetChargeEventSource {
public:
    virtual ~FleetChargeEventSource() = default;
    // Events from 30 days before `now` up to `now`, strictly after `after` when given, oldest
    // first, at most the first 500.
    virtual std::vector<FleetChargeEvent> uploadCandidates(std::optional<double> after, double now) = 0;
};

} // namespace voltaro
