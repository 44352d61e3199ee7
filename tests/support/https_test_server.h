#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/runtime/virtual_runtime.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslServer>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSslSocket;

namespace voltaro::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the server received it.
struct RecordedRequest {
    QByteArray method {};
    QString path {};
    QString query {}; // without the "?"
    HeaderList headers {};
    QByteArray body {};

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

// What the server does with a request to a route.
struct ServedReply {
    int status = 200;
    QByteArray body {};
    HeaderList headers {};
    double delaySeconds = 0; // on the runtime's clock: virtual time in the tests
    bool dropConnection = false; // close the connection without answering
    std::optional<qint64> declaredLength {}; // a Content-Length other than the body's (a cut-off reply)
    bool omitLength = false; // no Content-Length: the body ends when the connection closes
};

// An HTTPS server on 127.0.0.1 with a certificate from a test authority that only the tests trust
// (made at build time). It records every request and answers each route as programmed; unknown
// paths get 404. One request per connection. Network traffic is real: drive it with pumpUntil.
class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    HttpsTestServer();
    ~HttpsTestServer() override;

    // Listens on a free port of 127.0.0.1; false (with the reason) when it cannot.
    bool listen(QString& why);
    quint16 port() const;
    // https://127.0.0.1:<port><pathAndQuery>
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    // Answers requests to `path` (any method, any query) with `reply`, or with what `handler` says.
    void route(const QString& path, ServedReply reply);
    void route(const QString& path, std::function<ServedReply(const RecordedRequest&)> handler);

    const std::vector<RecordedRequest>& requests() const { return requests_; }
    // Connections accepted (after the TLS handshake) and not yet closed by either side.
    int openConnectionCount() const { return openConnections_; }

    // The test authority, for a test's HTTP client to trust.
    static QSslCertificate testAuthority();

private:
    struct Connection;
    void accept();
    void readFrom(const std::shared_ptr<Connection>& connection);
    void answer(const std::shared_ptr<Connection>& connection, const RecordedRequest& request);

    QSslServer server_;
    std::map<QString, std::function<ServedReply(const RecordedRequest&)>> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<WorkItem> delayed_;
    int openConnections_ = 0;
};

// Network traffic arrives in real time through Qt's event loop, and tasks resume on the virtual
// main queue: runs both until `condition` holds, for 10 s of real time at most.
bool pumpUntil(VirtualRuntime& runtime, const std::function<bool()>& condition);

} // namespace voltaro::test
