#pragma once

#include "fleet/fleet_charge_events.h"

namespace voltaro {

// The charge history as the fleet's charge-event upload reads it: events by date, the date of the
// newest one sent as the upload's mark. A mark by date outlives the history file: the recording
// numbers start again when the file is lost.
class HistoryFleetChargeEvents : public FleetChargeEventSource {
public:
    std::vector<FleetChargeEvent> uploadCandidates(std::optional<double> after, double now) override;
    std::optional<double> markForRecordingNumber(double number) override;
};

} // namespace voltaro
