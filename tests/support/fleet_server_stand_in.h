#pragma once

#include "support/https_test_server.h"

#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace voltaro::test {

// The fleet service as the fleet link meets it, on the loopback HTTPS server, below
// /api/v1/fleet: pairing codes that it knows, status replies that echo the desired limit and
// settings it holds, charge-event batches, the device list, session tokens, and the 401
// {"error":"unauthorized"} refusal of a key it does not (or no longer) know.
class FleetServerStandIn {
public:
    struct Device {
        QString id;
        QString key;
        QString name;
    };

    FleetServerStandIn();

    bool listen(QString& why) { return server_.listen(why); }
    HttpsTestServer& server() { return server_; }
    // https://127.0.0.1:<port>/api/v1/fleet
    QString apiBase() const;
    quint16 port() const { return server_.port(); }

    // A code that pairs as `device`.
    void addPairingCode(const QString& code, Device device);
    // The service forgets the device: its key is refused from now on.
    void revoke(const QString& deviceID);

    // Echoed in every status reply while set.
    std::optional<nlohmann::json> desiredLimit;
    std::optional<nlohmann::json> desiredSettings;
    // Replies to the status report and the charge events, instead of the normal ones.
    std::optional<ServedReply> statusOverride;
    std::optional<ServedReply> chargeEventsOverride;
    // The device list's entries and its "now".
    nlohmann::json devices = nlohmann::json::array();
    std::optional<double> devicesNow;
    QString sessionToken = QStringLiteral("session-token");

    // The bodies received, per path ("pair", "status", "charge-events", ...).
    std::vector<nlohmann::json> bodies(const QString& path) const;
    std::vector<RecordedRequest> requests(const QString& path) const;
    int count(const QString& path) const { return static_cast<int>(requests(path).size()); }

private:
    static QString fullPath(const QString& path) { return QStringLiteral("/api/v1/fleet/") + path; }
    bool knows(const RecordedRequest& request) const;
    static ServedReply json(int status, const nlohmann::json& body);

    HttpsTestServer server_;
    std::map<QString, Device> codes_;
    std::vector<Device> devices_;
};

} // namespace voltaro::test
