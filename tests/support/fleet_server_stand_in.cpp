/*
 * Answers the fleet API through server_, so that a client can pair, report and ask for its
 * settings. Pairing trades a code from addPairingCode() for a device id and key; the other routes
 * first look for that key with knows() and answer 401 without it. Fields such as desiredLimit and
 * statusOverride are read at each request and shape the replies, while requests() and bodies()
 * look up what was sent.
 */
#include "support/fleet_server_stand_in.h"

namespace voltaro::test {

// The handlers capture this, so the object has to stay at the same address for as long as server_
// can call them.
FleetServerStandIn::FleetServerStandIn()
{
    server_.route(fullPath(QStringLiteral("pair")), [this](const RecordedRequest& request) {
        // With exceptions off, a malformed body parses to a discarded value, which is no object
        // and so ends in the 400.
        const auto body = nlohmann::json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!body.is_object() || !body.contains("token") || !body["token"].is_string())
            return json(400, {{"detail", "missing token"}});
        auto it = codes_.find(QString::fromStdString(body["token"].get<std::string>()));
        if (it == codes_.end())
            return json(404, {{"detail", "unknown or expired code"}});
        // Copied first, because erasing the entry destroys it. A code works once: sending it again
        // gives 404.
        const Device device = it->second;
        codes_.erase(it);
        devices_.push_back(device);
        nlohmann::json reply {
            {"ok", true}, {"device_id", device.id.toStdString()}, {"device_key", device.key.toStdString()}};
        if (!device.name.isEmpty())
            reply["name"] = device.name.toStdString();
        return json(200, reply);
    });
    server_.route(fullPath(QStringLiteral("status")), [this](const RecordedRequest& request) {
        // Checked before the override, so a revoked device gets 401 even while statusOverride is
        // set.
        if (!knows(request))
            return json(401, {{"error", "unauthorized"}});
        if (statusOverride)
            return *statusOverride;
        nlohmann::json reply {{"ok", true}};
        // Unset values are left out of the reply, not sent as null.
        if (desiredLimit)
            reply["desired_limit"] = *desiredLimit;
        if (desiredSettings)
            reply["desired_settings"] = *desiredSettings;
        return json(200, reply);
    });
    server_.route(fullPath(QStringLiteral("charge-events")), [this](const RecordedRequest& request) {
        if (!knows(request))
            return json(401, {{"error", "unauthorized"}});
        if (chargeEventsOverride)
            return *chargeEventsOverride;
        return json(200, {{"ok", true}});
    });
    server_.route(fullPath(QStringLiteral("devices")), [this](const RecordedRequest& request) {
        if (!knows(request))
            return json(401, {{"error", "unauthorized"}});
        // devices is sent as it stands; it is not built from devices_, the paired list that
        // knows() searches.
        nlohmann::json reply {{"devices", devices}};
        if (devicesNow)
            reply["now"] = *devicesNow;
        return json(200, reply);
    });
    server_.route(fullPath(QStringLiteral("sessions/create")), [this](const RecordedRequest& request) {
        if (!knows(request))
            return json(401, {{"error", "unauthorized"}});
        return json(200, {{"token", sessionToken.toStdString()}});
    });
}

QString FleetServerStandIn::apiBase() const
{
    return server_.url(QStringLiteral("/api/v1/fleet")).toString();
}

void FleetServerStandIn::addPairingCode(const QString& code, Device device)
{
    codes_[code] = std::move(device);
}

void FleetServerStandIn::revoke(const QString& deviceID)
{
    // The device's key stops working from the next request on; codes not yet redeemed stay valid.
    std::erase_if(devices_, [&](const Device& d) { return d.id == deviceID; });
}

bool FleetServerStandIn::knows(const RecordedRequest& request) const
{
    const QString key = QString::fromUtf8(request.header("X-Voltaro-Device-Key"));
    for (const auto& device : devices_)
        if (device.key == key)
            return true;
    return false;
}

ServedReply FleetServerStandIn::json(int status, const nlohmann::json& body)
{
    ServedReply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(body.dump());
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

std::vector<RecordedRequest> FleetServerStandIn::requests(const QString& path) const
{
    std::vector<RecordedRequest> found;
    for (const auto& request : server_.requests())
        if (request.path == fullPath(path))
            found.push_back(request);
    return found;
}

std::vector<nlohmann::json> FleetServerStandIn::bodies(const QString& path) const
{
    std::vector<nlohmann::json> found;
    // An unreadable body still adds an entry, a discarded value, so indexes match those of
    // requests(path).
    for (const auto& request : requests(path))
        found.push_back(nlohmann::json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false));
    return found;
}

} // namespace voltaro::test
