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
    std::optional<std::int64_t> afterSerial;
    if (after && std::isfinite(*after))
        afterSerial = static_cast<std::int64_t>(*after);
    std::vector<FleetChargeEvent> batch;
    for (const RecordedChargeEvent& recorded :
        ChargeEventStore::uploadCandidates(store->recordedEvents(), afterSerial, Date::fromUnixSeconds(now))) {
        FleetChargeEvent event;
        event.at = recorded.event.date.timeIntervalSince1970();
        event.payload = fleetPayload(recorded.event);
        event.mark = static_cast<double>(recorded.serial);
        batch.push_back(std::move(event));
    }
    return batch;
}

} // namespace voltaro
