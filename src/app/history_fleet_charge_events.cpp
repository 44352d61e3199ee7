/*
 * Bridges the charge event store and the fleet upload, converting between the store's dates and
 * the uploader's Unix seconds. Both calls look the store up afresh; without one there are no
 * candidates and no mark.
 */
#include "app/history_fleet_charge_events.h"

#include "history/charge_event_fleet_form.h"
#include "history/charge_event_store.h"
#include "platform/runtime/app_context.h"

#include <cmath>

namespace voltaro {

std::vector<FleetChargeEvent> HistoryFleetChargeEvents::uploadCandidates(std::optional<double> after, double now)
{
    auto* store = AppContext::current().find<ChargeEventStore>();
    if (!store)
        return {};
    std::optional<Date> mark;
    // A NaN or infinite mark is treated like a missing one.
    if (after && std::isfinite(*after))
        mark = Date::fromUnixSeconds(*after);
    std::vector<FleetChargeEvent> batch;
    for (const RecordedChargeEvent& recorded :
        ChargeEventStore::uploadCandidates(store->recordedEvents(), mark, Date::fromUnixSeconds(now))) {
        FleetChargeEvent event;
        event.at = recorded.event.date.timeIntervalSince1970();
        event.payload = fleetPayload(recorded.event);
        // Same value as `at`: passed back as `after`, it becomes the date mark again.
        event.mark = event.at;
        batch.push_back(std::move(event));
    }
    return batch;
}

std::optional<double> HistoryFleetChargeEvents::markForRecordingNumber(double number)
{
    auto* store = AppContext::current().find<ChargeEventStore>();
    // Numbers beyond what a 64-bit count holds were never recording numbers: nothing was sent.
    if (!store || !std::isfinite(number) || number < 0 || number >= 9.0e18)
        return std::nullopt;
    // The cast drops the fraction, so 41.7 asks for number 41. The range check above must stay
    // ahead of it, since converting an out-of-range double is undefined.
    const auto date = store->uploadMarkForRecordingNumber(static_cast<std::int64_t>(number));
    if (!date)
        return std::nullopt;
    return date->timeIntervalSince1970();
}

} // namespace voltaro
