/*
 * Builds fleet POST requests and turns their outcomes into either a JSON object or an error with
 * text for the user. makeRequest joins the address through appendPath, adds the headers and
 * encodes the body. On the way back, readReply sorts an outcome into transport failure, refused
 * status or unusable body, with jsonObject and refusalMessage doing the parsing. The functions
 * keep no state, so they can be called in any order.
 */
#include "fleet/fleet_requests.h"

#include "common/voltaro_logger.h"
#include "fleet/fleet_endpoint.h"

#include <QStringDecoder>
#include <QUrl>

namespace voltaro {

// The 400, 404 and 410 answers share one text about the pairing code and drop the server's detail;
// other statuses show their number followed by that detail.
QString FleetError::userText() const
{
    switch (kind) {
    case Kind::network:
        return QStringLiteral("Couldn't reach ") + QString::fromLatin1(FleetEndpoint::kProductionHost)
            + QStringLiteral(": ") + detail;
    case Kind::server:
        if (status == 400 || status == 404 || status == 410)
            return QStringLiteral("This pairing code is invalid or has expired. Generate a new one on the dashboard.");
        return QStringLiteral("The server rejected the request (HTTP %1). ").arg(status) + detail;
    case Kind::invalidPayload:
        return QStringLiteral("That doesn't look like a Voltaro pairing code.");
    case Kind::noFCMToken:
        return QStringLiteral("Push notifications aren't ready yet. Check your connection and try again in a moment.");
    case Kind::malformedResponse:
        return QStringLiteral("The server sent an unexpected response.");
    case Kind::keyring:
        return QStringLiteral("This computer's keyring did not store the fleet device key, so the link was not "
                              "saved: ")
            + detail;
    }
    return {};
}

namespace FleetRequests {

QUrl appendPath(const QString& base, const QString& path)
{
    QUrl url(base, QUrl::StrictMode);
    // Text without a scheme, such as "host/api", still parses as a valid relative URL, so validity
    // alone would let it through.
    if (!url.isValid() || url.isRelative())
        return {};
    QString joined = url.path();
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    url.setPath(joined + path);
    return url;
}

std::optional<HttpRequest> makeRequest(
    const QString& base, const QString& path, const nlohmann::json& body, const std::optional<QString>& deviceKey)
{
    const QUrl url = appendPath(base, path);
    if (!url.isValid())
        return std::nullopt;
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    // The session allows 20 s for the whole exchange; the request's own 60 s never comes first.
    request.timeoutSeconds = 20;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // A request that carries the key may not follow a redirect to another origin, which would hand
    // the key to a different server.
    if (deviceKey) {
        request.headers.append(qMakePair(kDeviceKeyHeader, deviceKey->toUtf8()));
        request.sameOriginRedirectsOnly = true;
    }
    // dump() throws when a string in the body is not valid UTF-8; the caller then gets no request
    // instead of an exception.
    try {
        request.body = QByteArray::fromStdString(body.dump());
    } catch (const nlohmann::json::exception& e) {
        VoltaroLogger::error(
            QStringLiteral("Fleet: JSON encode failed: ") + QString::fromUtf8(e.what()), LogCategory::notification);
        return std::nullopt;
    }
    return request;
}

std::optional<nlohmann::json> jsonObject(const QByteArray& body)
{
    // With exceptions turned off, a parse failure comes back as a discarded value. Arrays and bare
    // scalars are refused too, so callers can use find() directly.
    const auto parsed = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// Callers report the device key as rejected on a true result, so a 401 with another body, or with
// none, counts as an ordinary failure.
bool isCredentialRefusal(int statusCode, const std::optional<QByteArray>& body)
{
    if (statusCode != 401 || !body)
        return false;
    const auto object = jsonObject(*body);
    if (!object)
        return false;
    auto error = object->find("error");
    return error != object->end() && error->is_string() && error->get<std::string>() == "unauthorized";
}

QString refusalMessage(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    // A body that is not valid UTF-8 yields an empty message instead of text with replacement
    // characters.
    if (decoder.hasError())
        text.clear();
    if (const auto object = jsonObject(body)) {
        auto detail = object->find("detail");
        if (detail != object->end() && detail->is_string())
            text = QString::fromStdString(detail->get<std::string>());
    }
    return text.left(200);
}

// The error pointer may be null; the returned Error carries the same user text and status either
// way.
Result<nlohmann::json> readReply(const Result<HttpResponse>& outcome, FleetError* error)
{
    auto fail = [&](FleetError e) -> Result<nlohmann::json> {
        if (error)
            *error = e;
        return Error(ErrorKind::Failed, e.userText(), e.status);
    };
    if (!outcome.ok())
        return fail({FleetError::Kind::network, outcome.error().description()});
    const HttpResponse& response = outcome.value();
    // Redirect statuses that reach this point count as refusals as well, for example 304.
    if (response.status < 200 || response.status > 299)
        return fail({FleetError::Kind::server, refusalMessage(response.body), response.status});
    // An empty body is not a JSON object, so even a 204 ends as malformedResponse.
    auto object = jsonObject(response.body);
    if (!object)
        return fail({FleetError::Kind::malformedResponse});
    return std::move(*object);
}

} // namespace FleetRequests

} // namespace voltaro
