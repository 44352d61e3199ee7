/*
 * Sends HTTPS requests and completes a task with either the response or an error. send() checks
 * the URL, builds the Qt request from the client's options, starts it on a manager shared by the
 * client's requests, and suspends. The reply's signals and a timer then compete to end the wait
 * through one shared Exchange. Whichever comes first closes the exchange before it completes the
 * task, so the others are disconnected or cancelled by then. The body is gathered as it arrives,
 * which lets the size cap stop a transfer midway.
 */
#include "platform/net/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <vector>

namespace voltaro {

namespace {

// A reply Qt reports as an error may still be a complete HTTP response (a 404, a 503).
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    // The ranges rely on Qt numbering its content errors (4xx) and server errors (5xx) in blocks.
    // ProtocolInvalidOperationError stands apart from them and is what Qt reports for a 400.
    return error == QNetworkReply::NoError || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// Qt's own error number travels along as the code, so causes that share a kind, such as the two
// redirect errors or everything under Network, can still be told apart.
Error transportError(QNetworkReply::NetworkError error, const QString& text)
{
    const int code = static_cast<int>(error);
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return Error(ErrorKind::ConnectionRefused, text, code);
    case QNetworkReply::SslHandshakeFailedError:
        return Error(ErrorKind::TlsFailure, text, code);
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        return Error(ErrorKind::RedirectRefused, text, code);
    case QNetworkReply::TimeoutError:
        return Error(ErrorKind::TimedOut, text, code);
    default:
        return Error(ErrorKind::Network, text, code);
    }
}

// One request in flight. Whatever ends it first (the reply, the time-out, the size cap, a
// cancellation) closes it, which detaches from the reply and aborts it if it is still running.
struct Exchange {
    // Becomes null by itself if the reply is destroyed elsewhere, for example together with its
    // manager.
    QPointer<QNetworkReply> reply;
    std::vector<QMetaObject::Connection> connections;
    WorkItem timer;
    QByteArray body;
    qint64 maxBodyBytes = 0;

    // May run again after a path has already closed the exchange, as when the stop function
    // follows: by then there are no connections left and the reply is null, so nothing is aborted
    // or deleted twice.
    void close()
    {
        timer.cancel();
        for (const auto& connection : connections)
            QObject::disconnect(connection); // before abort(), which emits finished() again
        connections.clear();
        if (QNetworkReply* r = reply) {
            reply = nullptr;
            if (r->isRunning())
                r->abort();
            // Deletion is deferred because close() is often called from a slot of this very reply,
            // which must survive until its signal has returned.
            r->deleteLater();
        }
    }

    // Reads what has arrived; false when it goes over the cap.
    bool take()
    {
        // A closed exchange has nothing to read, and that must not be reported as too large.
        if (!reply)
            return true;
        // A declared length over the cap ends the transfer before the body is read; a reply
        // without the header is caught by the count below.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBodyBytes)
            return false;
        // Asks for one byte more than there is room for, so going over shows without reading the
        // rest. With a cap of 10 and 4 bytes held it reads up to 7; a total of 11 fails, and the
        // body never grows past the cap plus one.
        body += reply->read(maxBodyBytes + 1 - body.size());
        return body.size() <= maxBodyBytes;
    }
};

Error tooLarge(qint64 cap)
{
    return Error(ErrorKind::TooLarge, QStringLiteral("reply body over %1 bytes").arg(cap));
}

} // namespace

// The first match wins when a header is repeated, and a header present with an empty value looks
// the same as an absent one.
QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpClient::HttpClient()
    : HttpClient(Options {})
{
}

HttpClient::HttpClient(Options options)
    : options_(std::move(options))
{
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
HttpClient::~HttpClient() = default;

// Made for the first request: a client that never sends costs none of the network's threads.
QNetworkAccessManager& HttpClient::manager()
{
    if (!manager_) {
        manager_ = std::make_unique<QNetworkAccessManager>();
        // Exchange::close() deletes each reply, so the manager must not do it as well.
        manager_->setAutoDeleteReplies(false);
        manager_->setRedirectPolicy(redirectPolicy());
        if (options_.keepCookies)
            manager_->setCookieJar(new QNetworkCookieJar); // owned by the manager, memory only
        manager_->setStrictTransportSecurityEnabled(false); // nothing remembered between requests
    }
    return *manager_;
}

// The no-less-safe policy refuses a step from https down to http, which transportError() turns
// into RedirectRefused. Under the manual policy a 3xx arrives as an ordinary finished reply.
QNetworkRequest::RedirectPolicy HttpClient::redirectPolicy() const
{
    return options_.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy;
}

Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // Refers into the coroutine's own parameter, so it stays valid across the suspension.
    const QUrl& url = request.url;
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        co_return Error(ErrorKind::InvalidArgument,
            QStringLiteral("only https URLs are allowed: ") + url.toDisplayString(QUrl::RemoveUserInfo));

    QNetworkRequest networkRequest(url);
    // Qt copies every raw header onto a followed redirect: a request with a credential decides on
    // each redirect itself.
    const bool verifyRedirects = request.sameOriginRedirectsOnly && options_.followRedirects;
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        verifyRedirects ? QNetworkRequest::UserVerifiedRedirectPolicy : redirectPolicy());
    // Manual makes Qt neither attach stored cookies nor save those it receives.
    const auto cookies = options_.keepCookies ? QNetworkRequest::Automatic : QNetworkRequest::Manual;
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, cookies);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, cookies);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // setRawHeader() replaces an earlier value of the same name, so the last of several duplicates
    // is sent.
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // This is a copy of the default configuration: extra authorities add to the system's for this
    // request and leave the rest of the process alone.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!options_.extraTrustedAuthorities.isEmpty())
        ssl.addCaCertificates(options_.extraTrustedAuthorities);
    networkRequest.setSslConfiguration(ssl);

    co_return co_await suspendUntil<HttpResponse>([&](Completion<HttpResponse> done) {
        auto exchange = std::make_shared<Exchange>();
        // A negative cap counts as zero, which accepts only an empty body.
        exchange->maxBodyBytes = std::max<qint64>(0, request.maxBodyBytes);
        QNetworkReply* reply = manager().sendCustomRequest(networkRequest, request.method, request.body);
        exchange->reply = reply;
        // The callbacks hold the exchange weakly: it lives in the returned stop function until
        // the wait ends, and each path closes it before completing.
        std::weak_ptr<Exchange> weak = exchange;
        // Serves two signals: metaDataChanged brings the declared length, readyRead the data. The
        // locked pointer keeps the exchange alive until the callback ends, even if the stop
        // function is dropped meanwhile.
        auto readMore = [weak, done] {
            auto ex = weak.lock();
            if (ex && !ex->take()) {
                const qint64 cap = ex->maxBodyBytes;
                ex->close();
                done(tooLarge(cap));
            }
        };
        if (verifyRedirects) {
            exchange->connections.push_back(
                QObject::connect(reply, &QNetworkReply::redirected, reply, [weak, done, origin = url](const QUrl& to) {
                    auto ex = weak.lock();
                    if (!ex || !ex->reply)
                        return;
                    // Every hop is compared with the first URL, not with the hop before it. A
                    // missing port counts as 443, so a target that spells out 443 still matches an
                    // origin that does not.
                    const QUrl target = origin.resolved(to);
                    if (target.scheme() == origin.scheme()
                        && target.host().compare(origin.host(), Qt::CaseInsensitive) == 0
                        && target.port(443) == origin.port(443)) {
                        // Under the user-verified policy Qt holds the redirect until this signal
                        // is emitted.
                        emit ex->reply->redirectAllowed();
                        return;
                    }
                    ex->close();
                    done(Error(ErrorKind::RedirectRefused,
                        QStringLiteral("redirect to another origin refused: ")
                            + target.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)));
                }));
        }
        exchange->connections.push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, readMore));
        exchange->connections.push_back(QObject::connect(reply, &QIODevice::readyRead, reply, readMore));
        exchange->connections.push_back(QObject::connect(reply, &QNetworkReply::finished, reply, [weak, done] {
            auto ex = weak.lock();
            if (!ex || !ex->reply)
                return;
            QNetworkReply* r = ex->reply;
            // Bytes may still be waiting when the reply finishes, so a last read comes before the
            // result is judged.
            if (!ex->take()) {
                const qint64 cap = ex->maxBodyBytes;
                ex->close();
                done(tooLarge(cap));
                return;
            }
            const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Both tests are needed. A 404 has a status and a content error and becomes a
            // response; a connection lost halfway through a 200 also has a status, but its error
            // is a transport one, so the partial body is not passed off as complete.
            if (status.isValid() && isHttpStatusError(r->error())) {
                HttpResponse response {status.toInt(), r->rawHeaderPairs(), std::move(ex->body)};
                ex->close();
                done(std::move(response));
                return;
            }
            Error error = transportError(r->error(), r->errorString());
            ex->close();
            done(std::move(error));
        }));
        // Started once and never restarted by arriving data or a redirect, so a slow but steady
        // reply also times out.
        exchange->timer = MainQueue::after(request.timeoutSeconds, [weak, done, seconds = request.timeoutSeconds] {
            if (auto ex = weak.lock())
                ex->close();
            done(Error(ErrorKind::TimedOut, QStringLiteral("no reply within %1 s").arg(seconds)));
        });
        // This capture is the owning reference that outlasts the setup; without it the exchange
        // would be destroyed on return, and the reply's callbacks would find nothing to complete.
        return [exchange] { exchange->close(); };
    });
}

} // namespace voltaro
