/*
 * Turns one schedule entry into a JSON object and back, field by field under matching keys.
 */
#include "common/schedule_time_struct.h"

#include "platform/format/json.h"

namespace voltaro {

// Equality compares every member, so a field added to the struct but not to both functions would
// make a changed entry differ after a round trip.
nlohmann::json ScheduleTimeStruct::toJson() const
{
    json::Writer w;
    w.put("content", content)
        .put("hour", hour)
        .put("minute", minute)
        .put("baseLevel", baseLevel)
        .put("topupLevel", topupLevel)
        .put("active", active)
        .put("overnightChargingEnabled", overnightChargingEnabled)
        .put("forcePDMode1", forcePDMode1)
        .put("onlyOneTime", onlyOneTime);
    return w.take();
}

ScheduleTimeStruct ScheduleTimeStruct::fromJson(const nlohmann::json& j)
{
    const json::Reader r(j);
    // The member defaults, such as baseLevel 60 and topupLevel 90, do not stand in for absent
    // keys: each is read as required below.
    ScheduleTimeStruct s;
    s.content = r.required<QString>("content");
    s.hour = r.required<std::int64_t>("hour");
    s.minute = r.required<std::int64_t>("minute");
    s.baseLevel = r.required<std::int64_t>("baseLevel");
    s.topupLevel = r.required<std::int64_t>("topupLevel");
    s.active = r.required<bool>("active");
    s.overnightChargingEnabled = r.required<bool>("overnightChargingEnabled");
    s.forcePDMode1 = r.required<bool>("forcePDMode1");
    s.onlyOneTime = r.required<bool>("onlyOneTime");
    return s;
}

} // namespace voltaro
