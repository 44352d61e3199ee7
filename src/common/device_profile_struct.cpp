/*
 * Converts charge profiles to JSON and back, with the points of a profile nested under "data".
 * Writing and reading name the same keys, so a key renamed on one side only would leave stored
 * profiles unreadable.
 */
#include "common/device_profile_struct.h"

#include "platform/format/json.h"

namespace voltaro {

nlohmann::json ChargeStruct::toJson() const
{
    json::Writer w;
    w.put("duration", duration)
        .put("wattHours", wattHours)
        .put("watts", watts)
        .putOptional("amps", amps)
        .putOptional("volts", volts)
        .putOptional("thermalLevel", thermalLevel);
    return w.take();
}

ChargeStruct ChargeStruct::fromJson(const nlohmann::json& j)
{
    const json::Reader r(j);
    ChargeStruct c;
    // Duration, energy and power are asked for as required, while amps, volts and thermalLevel may
    // be missing from a valid point.
    c.duration = r.required<std::int64_t>("duration");
    c.wattHours = r.required<double>("wattHours");
    c.watts = r.required<double>("watts");
    c.amps = r.optional<double>("amps");
    c.volts = r.optional<double>("volts");
    c.thermalLevel = r.optional<std::int64_t>("thermalLevel");
    return c;
}

nlohmann::json DeviceProfileStruct::toJson() const
{
    json::Writer w;
    w.put("name", name).put("data", data).put("chartXmode", chartXmode).put("chartYmode", chartYmode);
    return w.take();
}

DeviceProfileStruct DeviceProfileStruct::fromJson(const nlohmann::json& j)
{
    const json::Reader r(j);
    DeviceProfileStruct p;
    p.name = r.required<QString>("name");
    p.data = r.required<std::vector<ChargeStruct>>("data");
    p.chartXmode = r.required<std::int64_t>("chartXmode");
    p.chartYmode = r.required<std::int64_t>("chartYmode");
    return p;
}

DeviceProfileStruct DeviceProfileStruct::defaultProfile()
{
    DeviceProfileStruct p;
    p.name = QStringLiteral("This device");
    // The single point has index 0 and so stands for level 0 percent, with zero measures and no
    // optional ones.
    p.data = {ChargeStruct {}};
    return p;
}

} // namespace voltaro
