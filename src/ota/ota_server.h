#pragma once

#include "platform/runtime/task.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace voltaro {

class HttpClient;

// Answers the update server's requests inside this process, in its place: a simulated world's
// server, which no request leaves this computer for.
class OtaServerStandIn {
public:
    virtual ~OtaServerStandIn() = default;
    // The body the server would answer `url` with (a POST of `body` when there is one).
    virtual Task<QByteArray> answer(QString url, std::optional<QByteArray> body) = 0;
};

// Where the update server lives and how its client is reached; one per AppContext (tests point
// it at their loopback server).
struct OtaServerSettings {
    QString baseUrl = QStringLiteral("https://voltaro.app/"); // https, ends in "/"
    std::shared_ptr<HttpClient> client; // none: one shared client is made on first use
    // Set: every request goes to it and none to the network, so no HTTP client is ever made.
    std::shared_ptr<OtaServerStandIn> standIn;
};

// The client of the update server: check and recovery queries, the download with its checks, and
// result reports. Plain HTTPS (never downgraded) with query parameters on the site root.
class OtaServer {
public:
    // A release the server offers; also the form in which the checker stores it.
    struct Release {
        qint64 id = 0; // the server's, sent back as it came
        int version = 0; // firmware version (OAD version >> 1); a release with a larger one is refused
        QChar product;
        qint64 size = 0;
        QString sha256; // lower case
        QString url;
        QString notes;

        static std::optional<Release> fromJson(const nlohmann::json& object);
        nlohmann::json jsonObject() const;
        bool operator==(const Release&) const = default;
    };

    using Query = QList<QPair<QString, QString>>;

    OtaServer(QString baseUrl, QString userAgent, std::shared_ptr<HttpClient> client,
        std::shared_ptr<OtaServerStandIn> standIn = nullptr);
    // The site root setting, "VoltaroiOS/" + the short version, 20 s; the settings' stand-in
    // when there is one.
    static std::unique_ptr<OtaServer> makeDefault();

    static constexpr double kTimeout = 20.0;

    QString url(const Query& query) const;
    // One exchange; every failure but a cancellation is OadError server.
    Task<QByteArray> request(QString url, std::optional<QByteArray> body = std::nullopt);
    static Result<std::optional<Release>> parseCheckAnswer(const QByteArray& body);
    // The image, after its size, SHA-256, header, product and version were checked.
    Task<QByteArray> download(Release release);
    static Result<QByteArray> checkDownload(const QByteArray& bytes, const Release& release);

    const QString& baseUrl() const { return baseUrl_; }
    const QString& userAgent() const { return userAgent_; }

private:
    QString baseUrl_;
    QString userAgent_;
    std::shared_ptr<HttpClient> client_;
    std::shared_ptr<OtaServerStandIn> standIn_;
};

// "sha256" digest bytes as lower-case two-digit texts.
QStringList sha256HexBytes(const QByteArray& digest);

} // namespace voltaro
