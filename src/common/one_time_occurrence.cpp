/*
 * Converts a schedule entry to JSON and back, field by field. The two methods share no table of
 * keys, so a field that is added or renamed has to be changed in both, and a renamed key no longer
 * matches entries already stored.
 */
#include "common/one_time_occurrence.h"

namespace voltaro {

nlohmann::json OneTimeOccurrence::toJson() const
{
    json::Writer w;
    w.put("deviceIndex", deviceIndex)
        .put("dayIndex", dayIndex)
        .put("hour", hour)
        .put("minute", minute)
        .put("baseLevel", baseLevel)
        .put("topupLevel", topupLevel)
        .put("targetDate", targetDate)
        .putOptional("deviceAddress", deviceAddress)
        .put("forcePDMode1", forcePDMode1);
    return w.take();
}

OneTimeOccurrence OneTimeOccurrence::fromJson(const nlohmann::json& j)
{
    const json::Reader r(j);
    OneTimeOccurrence o;
    o.deviceIndex = r.required<std::int64_t>("deviceIndex");
    o.dayIndex = r.required<std::int64_t>("dayIndex");
    o.hour = r.required<std::int64_t>("hour");
    o.minute = r.required<std::int64_t>("minute");
    o.baseLevel = r.required<std::int64_t>("baseLevel");
    o.topupLevel = r.required<std::int64_t>("topupLevel");
    o.targetDate = r.required<Date>("targetDate");
    // The one field read as optional, matching putOptional in toJson: an entry may have no device
    // address.
    o.deviceAddress = r.optional<QUuid>("deviceAddress");
    o.forcePDMode1 = r.required<bool>("forcePDMode1");
    return o;
}

} // namespace voltaro
