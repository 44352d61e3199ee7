#pragma once

#include "fleet/fleet_charge_events.h"

namespace voltaro {

// The charge history as the fleet's charge-event upload reads it: events in the order they were
// recorded, the recording serial as the upload's mark, so that an event recorded late with an
// earlier date is not skipped.
class HistoryFleetChargeEvents : public FleetChargeEventSource {
public:
    std::vector<FleetChargeEvent> uploadCandidates(std::optional<double> after, double now) override;
};

} // namespace voltaro
