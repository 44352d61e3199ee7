/*
 * Turns a remembered dongle into a JSON object and back; both directions must use the same key
 * strings, or a written record cannot be read again.
 */
#include "common/previously_connected_device.h"

#include "platform/format/json.h"

namespace voltaro {

nlohmann::json PreviouslyConnectedDevice::toJson() const
{
    json::Writer w;
    w.put("uuid", uuid)
        .put("name", name)
        .put("lastConnected", lastConnected)
        .put("hasPowerDeliveryCapability", hasPowerDeliveryCapability)
        .putOptional("serviceUUID", serviceUUID);
    return w.take();
}

PreviouslyConnectedDevice PreviouslyConnectedDevice::fromJson(const nlohmann::json& j)
{
    const json::Reader r(j);
    PreviouslyConnectedDevice d;
    d.uuid = r.required<QUuid>("uuid");
    d.name = r.required<QString>("name");
    d.lastConnected = r.required<Date>("lastConnected");
    d.hasPowerDeliveryCapability = r.required<bool>("hasPowerDeliveryCapability");
    // The one field read as optional, mirroring putOptional in toJson: a dongle may have no
    // service id.
    d.serviceUUID = r.optional<QString>("serviceUUID");
    return d;
}

} // namespace voltaro
