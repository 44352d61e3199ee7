#include "ota/ota_server.h"

#include "ota/firmware_image.h"
#include "ota/oad_error.h"
#include "ota/ota_identifiers.h"
#include "platform/net/http_client.h"
#include "platform/runtime/app_context.h"
#include "voltaro_version.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>
#include <limits>

namespace voltaro {

namespace {

using Case = OadError::Case;
using json = nlohmann::json;

Error serverError(const QString& detail)
{
    return OadError(Case::server, detail).toError();
}

// Takes a whole number in several JSON forms: 42, 42.0 and "42" all read as 42, while 42.5, "4x"
// and true give none.
std::optional<qint64> lenientInteger(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // Must come before is_number_integer, which is true for unsigned values too; there a number
    // above the qint64 range would be converted without a check.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
            ? std::optional<qint64>(static_cast<qint64>(it->get<std::uint64_t>()))
            : std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The bound lies just under 2^53, up to which a double holds every whole number exactly,
        // and it keeps the cast in range. NaN and infinity are refused first.
        if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 9.0e15)
            return static_cast<qint64>(value);
        return std::nullopt;
    }
    if (it->is_string()) {
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = QString::fromStdString(it->get<std::string>());
        if (!digits.match(text).hasMatch())
            return std::nullopt;
        // The pattern sets no limit on the number of digits, so a value too large for qint64 is
        // caught by ok.
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> stringValue(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isHttpsUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

std::optional<OtaServer::Release> OtaServer::Release::fromJson(const json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto id = lenientInteger(object, "id");
    const auto version = lenientInteger(object, "version");
    const auto size = lenientInteger(object, "size");
    const auto product = stringValue(object, "product");
    const auto sha = stringValue(object, "sha256");
    const auto url = stringValue(object, "url");
    // Every field but "notes" is required. An empty product is refused because front() below needs
    // a character.
    if (!id || !version || !size || !product || product->isEmpty() || !sha || !url)
        return std::nullopt;
    // A version no image can carry is refused, never cut to one it can.
    if (*version < 0 || *version > std::numeric_limits<int>::max())
        return std::nullopt;
    Release release;
    release.id = *id;
    release.version = static_cast<int>(*version);
    release.size = *size;
    // Only the first character is kept: "PD" becomes 'P'.
    release.product = product->front();
    // checkDownload compares this as text with a lower-case digest, so upper-case hex would never
    // match.
    release.sha256 = sha->toLower();
    release.url = *url;
    release.notes = stringValue(object, "notes").value_or(QString());
    return release;
}

json OtaServer::Release::jsonObject() const
{
    // Uses the keys fromJson reads, so a stored release can be read back through it.
    return json {{"id", id}, {"version", version}, {"product", QString(product).toStdString()}, {"size", size},
        {"sha256", sha256.toStdString()}, {"url", url.toStdString()}, {"notes", notes.toStdString()}};
}

QStringList sha256HexBytes(const QByteArray& digest)
{
    return hexByteStrings(digest);
}

OtaServer::OtaServer(
    QString baseUrl, QString userAgent, std::shared_ptr<HttpClient> client, std::shared_ptr<OtaServerStandIn> standIn)
    : baseUrl_(std::move(baseUrl))
    , userAgent_(std::move(userAgent))
    , client_(std::move(client))
    , standIn_(std::move(standIn))
{
}

std::unique_ptr<OtaServer> OtaServer::makeDefault()
{
    // Taken by reference: the client made below stays in the settings, and later calls share it.
    auto& settings = AppContext::current().get<OtaServerSettings>();
    // A stand-in needs no client: none is made, and with it none of the network's threads.
    if (!settings.client && !settings.standIn)
        settings.client = std::make_shared<HttpClient>();
    // The user agent is a wire value the server sorts clients by.
    return std::make_unique<OtaServer>(settings.baseUrl,
        QStringLiteral("VoltaroiOS/") + QStringLiteral(VOLTARO_VERSION), settings.client, settings.standIn);
}

QString OtaServer::url(const Query& query) const
{
    static const QByteArray unreserved = "-._~";
    QString text = baseUrl_;
    // A base address that already has a query is extended with "&". The pairs (a, 1) and (b, "x
    // y") add "?a=1&b=x%20y" to a plain one. Names go in unencoded, so they must already be fit
    // for a URL.
    text += baseUrl_.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    QStringList pairs;
    for (const auto& [name, value] : query) {
        // Only letters, digits and "-._~" stay; toPercentEncoding leaves exactly those.
        pairs.append(name + QLatin1Char('=') + QString::fromLatin1(value.toUtf8().toPercentEncoding(unreserved, {})));
    }
    return text + pairs.join(QLatin1Char('&'));
}

// The parameters are taken by value because the coroutine still uses them after it was suspended,
// when the caller's own objects may be gone.
Task<QByteArray> OtaServer::request(QString urlText, std::optional<QByteArray> body)
{
    // Only https goes out: a base URL or download address of another scheme is refused here.
    if (!isHttpsUrl(urlText))
        co_return serverError(QStringLiteral("bad address ") + urlText);
    if (standIn_) {
        auto answered = co_await standIn_->answer(urlText, body);
        co_return answered;
    }
    HttpRequest request;
    request.url = QUrl(urlText);
    request.timeoutSeconds = kTimeout;
    request.headers = {{"User-Agent", userAgent_.toUtf8()}, {"Accept", "application/json, application/octet-stream"}};
    if (body) {
        request.method = "POST";
        request.body = *body;
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    auto response = co_await client_->send(std::move(request));
    if (!response) {
        // A cancellation keeps its own kind, so callers can tell a stopped task from a server that
        // failed.
        if (response.error().isCancellation())
            co_return response.error();
        co_return serverError(QStringLiteral("server: ") + response.error().description());
    }
    if (response->status < 200 || response->status > 299)
        co_return serverError(QStringLiteral("server answered HTTP %1 for %2").arg(response->status).arg(urlText));
    co_return response->body;
}

Result<std::optional<OtaServer::Release>> OtaServer::parseCheckAnswer(const QByteArray& body)
{
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next line tests for.
    const json answer = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return serverError(QStringLiteral("server sent something that is not JSON"));
    const auto update = answer.find("update");
    // A missing, false or non-boolean "update" means there is nothing to offer. That is a success
    // with an empty optional, and "release" is not looked at.
    if (update == answer.end() || !update->is_boolean() || !update->get<bool>())
        return std::optional<Release> {};
    const auto release = answer.find("release");
    std::optional<Release> decoded;
    if (release != answer.end())
        decoded = Release::fromJson(*release);
    // Once an update is announced, a missing or unreadable release is an error and must not pass
    // for "no update".
    if (!decoded)
        return serverError(QStringLiteral("release in the server answer is incomplete"));
    return decoded;
}

Task<QByteArray> OtaServer::download(Release release)
{
    // request would refuse such an address too, but its message would quote it.
    if (!isHttpsUrl(release.url))
        co_return serverError(QStringLiteral("bad download address"));
    auto bytes = co_await request(release.url);
    if (!bytes)
        co_return bytes.error();
    co_return checkDownload(bytes.value(), release);
}

Result<QByteArray> OtaServer::checkDownload(const QByteArray& bytes, const Release& release)
{
    auto invalid = [](const QString& detail) { return OadError(Case::invalidImage, detail).toError(); };
    // The cheap comparison goes first, so a cut-off download is refused without being hashed.
    if (bytes.size() != release.size)
        return invalid(QStringLiteral("downloaded %1 bytes, release says %2").arg(bytes.size()).arg(release.size));
    const QString digest = sha256HexBytes(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)).join(QString());
    if (digest != release.sha256)
        return invalid(QStringLiteral("SHA-256 mismatch: %1 != %2").arg(digest, release.sha256));
    auto image = checkFirmwareImage(bytes);
    if (!image)
        return image.error();
    const QString uid = imageUid(image.value());
    // The shift drops the slot bit: words 4 and 5 both give version 2, the form in which the
    // release states it.
    const int version = imageWord(image.value(), 4) >> 1;
    // at(3) relies on imageUid giving at least four characters for an image that passed the header
    // check. This comparison stops an intact image that belongs to another product or version than
    // the release names.
    if (uid.at(3) != release.product || version != release.version)
        return invalid(QStringLiteral("image is %1 v%2, release says %3 v%4")
                           .arg(uid)
                           .arg(version)
                           .arg(release.product)
                           .arg(release.version));
    return image;
}

} // namespace voltaro
