#pragma once

#include "platform/net/http_client.h"
#include "platform/runtime/result.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace voltaro {

// What went wrong with a fleet request that reports to a caller (pairing). The user text is what
// the screens show.
struct FleetError {
    enum class Kind { network, server, invalidPayload, noFCMToken, malformedResponse, keyring };
    Kind kind;
    QString detail {}; // network: the transport's description; server: the message; keyring: its error
    int status = 0; // server only

    QString userText() const;
    bool operator==(const FleetError&) const = default;
};

namespace FleetRequests {

inline const QByteArray kDeviceKeyHeader = "X-Voltaro-Device-Key";
inline const QByteArray kDeviceIdHeader = "X-Voltaro-Device-Id";

// A POST of `body` to `base`/`path` with the device key header when a key is given; none when the
// base is not a URL or the body cannot be encoded (logged).
std::optional<HttpRequest> makeRequest(
    const QString& base, const QString& path, const nlohmann::json& body, const std::optional<QString>& deviceKey);

// `base` with one more path component, joined by one "/"; an invalid URL when base is not one.
QUrl appendPath(const QString& base, const QString& path);

// 401 with a JSON object whose "error" is exactly "unauthorized".
bool isCredentialRefusal(int statusCode, const std::optional<QByteArray>& body);

// The message of a refusal: a text "detail" of a JSON object body, else the body as UTF-8; at most
// 200 characters.
QString refusalMessage(const QByteArray& body);

// The body as a JSON object, or none.
std::optional<nlohmann::json> jsonObject(const QByteArray& body);

// A transport failure or a reply, read the one way every fleet request reads it.
Result<nlohmann::json> readReply(const Result<HttpResponse>& outcome, FleetError* error);

} // namespace FleetRequests

} // namespace voltaro
