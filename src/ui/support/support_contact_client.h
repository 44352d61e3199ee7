#pragma once

#include "platform/net/http_client.h"
#include "platform/runtime/task.h"

#include <QString>
#include <QUrl>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace voltaro {

// Delivers a contact message to the maker's web site in two HTTPS posts: a form token (nonce),
// then the form with it. One in-memory cookie jar for the run; redirects are never followed.
// Failures are Errors: the transport's own, ErrorKind::Malformed for a reply that is not the
// site's JSON, badServerResponse and badURL by their codes, and a refusal that carries the site's
// own text (isRejection; its message is that text, shown word for word).
class SupportContactClient {
public:
    struct Reply {
        bool success = false;
        struct DataFields {
            std::optional<QString> nonce;
            std::optional<QString> message;
        };
        std::optional<DataFields> data;
    };
    using Fields = std::vector<std::pair<QString, QString>>;

    static constexpr int badURLCode = -1000;
    static constexpr int badServerResponseCode = -1011;
    static constexpr int rejectionCode = 1;
    static constexpr double requestTimeout = 15.0;

    static SupportContactClient& shared();

    // The maker's site. Tests give their loopback server and trust its authority.
    SupportContactClient();
    SupportContactClient(QString siteBase, HttpClient::Options options);

    Task<void> send(QString name, QString email, QString message);
    Task<Reply> postForm(Fields fields);

    static QString encodeField(const QString& key, const QString& value);
    static bool isRejection(const Error& error)
    {
        return error.kind() == ErrorKind::Failed && error.code() == rejectionCode;
    }
    static bool isBadServerResponse(const Error& error) { return error.code() == badServerResponseCode; }
    static Error badServerResponse();

private:
    QString siteBase_;
    HttpClient session_;
};

} // namespace voltaro
