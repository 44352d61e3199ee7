#include "history/charge_event_fleet_form.h"

#include "history/charge_event_store.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

template <class T> json::Json orNull(const std::optional<T>& value)
{
    return value ? json::Json(*value) : json::Json(nullptr);
}

} // namespace

json::Json fleetPayload(const ChargeSessionStats& stats)
{
    json::Json j = json::Json::object();
    j["samples"] = stats.samples;
    j["avg_volts"] = orNull(stats.avgVolts);
    j["avg_amps"] = orNull(stats.avgAmps);
    j["avg_temp_c"] = orNull(stats.avgTempC);
    j["max_temp_c"] = orNull(stats.maxTempC);
    j["thermal_state"] = orNull(stats.thermalState);
    j["health_pct"] = orNull(stats.healthPct);
    j["health_status"] = stats.healthStatus ? json::Json(stats.healthStatus->toStdString()) : json::Json(nullptr);
    j["health_source"] = stats.healthSource ? json::Json(chargeHealthSourceName(*stats.healthSource).toStdString())
                                            : json::Json(nullptr);
    return j;
}

json::Json fleetPayload(const ChargeEvent& event)
{
    json::Json j = json::Json::object();
    j["at"] = static_cast<std::int64_t>(std::trunc(event.date.timeIntervalSince1970()));
    j["kind"] = event.kind == ChargeEventKind::chargingStarted ? "started" : "stopped";
    j["level"] = event.batteryLevel;
    j["target"] = event.target;
    j["low_power"] = event.lowPower;
    if (event.session)
        j["session"] = fleetPayload(*event.session);
    return j;
}

std::vector<RecordedChargeEvent> ChargeEventStore::uploadCandidates(
    const std::vector<RecordedChargeEvent>& log, std::optional<std::int64_t> afterSerial, Date now)
{
    const Date cutoff = now.addingTimeInterval(-kRetentionSeconds);
    std::vector<RecordedChargeEvent> pending;
    for (const auto& recorded : log)
        if (!afterSerial || recorded.serial > *afterSerial)
            pending.push_back(recorded);
    std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.serial < b.serial; });

    std::vector<RecordedChargeEvent> batch;
    for (const auto& recorded : pending) {
        if (recorded.event.date > now)
            break; // held back until the clock passes it; what was recorded after it waits too
        if (recorded.event.date < cutoff)
            continue;
        batch.push_back(recorded);
        if (batch.size() == kMaxUploadBatch)
            break;
    }
    return batch;
}

} // namespace voltaro
