#pragma once

#include "history/charge_event.h"
#include "history/charge_session_accumulator.h"
#include "platform/format/json.h"

namespace voltaro {

// The wire form of the charge history for the fleet service: snake-case keys, whole seconds since
// 1970 and explicit nulls. The selection of what to send is ChargeEventStore::uploadCandidates.

// "at", "kind" ("started"/"stopped"), "level", "target", "low_power", and "session" when the event
// carries statistics.
json::Json fleetPayload(const ChargeEvent& event);
// All nine keys, null where a value is absent.
json::Json fleetPayload(const ChargeSessionStats& stats);

} // namespace voltaro
