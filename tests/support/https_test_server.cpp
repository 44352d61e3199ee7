#include "support/https_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QUrlQuery>

namespace voltaro::test {

namespace {

QByteArray readCertFile(const char* name)
{
    QFile file(QStringLiteral(VOLTARO_TEST_CERT_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

struct HttpsTestServer::Connection {
    QPointer<QSslSocket> socket;
    QByteArray buffer;
    bool answered = false;
};

HttpsTestServer::HttpsTestServer()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(readCertFile("server.pem")));
    config.setPrivateKey(QSslKey(readCertFile("server.key"), QSsl::Ec));
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
    server_.setSslConfiguration(config);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &HttpsTestServer::accept);
}

HttpsTestServer::~HttpsTestServer()
{
    for (auto& item : delayed_)
        item.cancel();
}

QSslCertificate HttpsTestServer::testAuthority()
{
    return QSslCertificate(readCertFile("ca.pem"));
}

bool HttpsTestServer::listen(QString& why)
{
    if (server_.sslConfiguration().localCertificate().isNull() || testAuthority().isNull()) {
        why = QStringLiteral("the test certificates are missing from " VOLTARO_TEST_CERT_DIR);
        return false;
    }
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        why = server_.errorString();
        return false;
    }
    return true;
}

quint16 HttpsTestServer::port() const
{
    return server_.serverPort();
}

QUrl HttpsTestServer::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void HttpsTestServer::route(const QString& path, ServedReply reply)
{
    routes_[path] = [reply](const RecordedRequest&) { return reply; };
}

void HttpsTestServer::route(const QString& path, std::function<ServedReply(const RecordedRequest&)> handler)
{
    routes_[path] = std::move(handler);
}

void HttpsTestServer::accept()
{
    while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
        ++openConnections_;
        socket->setParent(this);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connect(socket, &QIODevice::readyRead, this, [this, connection] { readFrom(connection); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            --openConnections_;
            socket->deleteLater();
        });
        readFrom(connection);
    }
}

void HttpsTestServer::readFrom(const std::shared_ptr<Connection>& connection)
{
    if (!connection->socket || connection->answered)
        return;
    connection->buffer += connection->socket->readAll();
    const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    const qsizetype length = request.header("Content-Length").toLongLong();
    const QByteArray rest = connection->buffer.mid(headerEnd + 4);
    if (rest.size() < length)
        return; // the body is still arriving
    request.body = rest.left(length);
    connection->answered = true;
    requests_.push_back(request);
    answer(connection, request);
}

void HttpsTestServer::answer(const std::shared_ptr<Connection>& connection, const RecordedRequest& request)
{
    auto it = routes_.find(request.path);
    ServedReply reply;
    if (it == routes_.end()) {
        reply.status = 404;
        reply.body = "no such route";
    } else {
        reply = it->second(request);
    }
    auto send = [connection, reply] {
        QSslSocket* socket = connection->socket;
        if (!socket)
            return;
        if (reply.dropConnection) {
            socket->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        if (!reply.omitLength)
            out += "Content-Length: " + QByteArray::number(reply.declaredLength.value_or(reply.body.size())) + "\r\n";
        out += "Connection: close\r\n";
        for (const auto& [name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        out += "\r\n" + reply.body;
        socket->write(out);
        socket->disconnectFromHost();
    };
    if (reply.delaySeconds > 0)
        delayed_.push_back(MainQueue::after(reply.delaySeconds, send));
    else
        send();
}

bool pumpUntil(VirtualRuntime& runtime, const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runtime.runPending();
    }
    return condition();
}

} // namespace voltaro::test
