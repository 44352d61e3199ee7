#pragma once

#include "platform/runtime/task.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QSslCertificate>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

namespace voltaro {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url {}; // https only
    HttpHeaders headers {};
    QByteArray body {};
    double timeoutSeconds = 30; // the whole exchange, on the runtime's clock
    qint64 maxBodyBytes = 8 * 1024 * 1024; // a longer reply body fails with ErrorKind::TooLarge
    // For a request that carries a credential: a redirect to another origin (scheme, host, port)
    // is not followed, so the headers never go there; it fails with ErrorKind::RedirectRefused.
    bool sameOriginRedirectsOnly = false;
};

// Any HTTP status is a response, 4xx and 5xx too: the caller decides what a status means.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers {};
    QByteArray body {};

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

// HTTPS requests as tasks, over QNetworkAccessManager: no cache, no cookies (unless kept in memory
// by choice), and redirects that never leave https (unless not followed at all). Failures are Results of ErrorKind
// InvalidArgument (not an https URL), TimedOut, ConnectionRefused, TlsFailure, RedirectRefused, TooLarge or Network; a
// time-out or a cancelled or destroyed task aborts the request. The client must outlive its tasks.
class HttpClient {
public:
    struct Options {
        // Authorities trusted besides the system's. Only tests set this, for their loopback server.
        QList<QSslCertificate> extraTrustedAuthorities;
        // False: a 3xx reply is itself the response; no redirect is followed.
        bool followRedirects = true;
        // True: cookies the server sets are kept in memory for the client's life and sent back.
        bool keepCookies = false;
    };

    HttpClient();
    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    Task<HttpResponse> send(HttpRequest request);

private:
    QNetworkRequest::RedirectPolicy redirectPolicy() const;
    QNetworkAccessManager& manager();

    Options options_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

} // namespace voltaro
