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
    const std::vector<RecordedChargeEvent>& log, std::optional<Date> after, Date now)
{
    const Date cutoff = now.addingTimeInterval(-kRetentionSeconds);
    // The upload keeps its mark in seconds since 1970, and a date taken there and back is not
    // always the date it came from: compared in that form, the event the mark was taken from is
    // never sent again.
    const std::optional<double> afterUnix
        = after ? std::optional<double>(after->timeIntervalSince1970()) : std::nullopt;
    std::vector<RecordedChargeEvent> batch;
    for (const auto& recorded : log) {
        const Date date = recorded.event.date;
        if (date >= cutoff && date <= now && (!afterUnix || date.timeIntervalSince1970() > *afterUnix))
            batch.push_back(recorded);
    }
    std::stable_sort(
        batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.event.date < b.event.date; });
    if (batch.size() > kMaxUploadBatch)
        batch.resize(kMaxUploadBatch);
    return batch;
}

std::optional<Date> ChargeEventStore::uploadMarkForRecordingNumber(std::int64_t serial) const
{
    if (serial >= nextSerial_)
        return std::nullopt;
    std::optional<Date> newest;
    for (const auto& recorded : log_)
        if (recorded.serial <= serial && (!newest || recorded.event.date > *newest))
            newest = recorded.event.date;
    return newest;
}

} // namespace voltaro
