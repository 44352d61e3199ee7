/*
 * Plays a dongle link over a TCP socket to a simulator, with one JSON object per line in each
 * direction. connect opens the socket and learns the services before it hands the link out. Socket
 * callbacks feed two mailboxes: states_ tells open how the connection went, and events_ holds the
 * parsed objects, from which expect picks the one an operation needs. Objects meant for another
 * operation go to a stash that later calls search first. Both a local close and a lost connection
 * close events_ and fire gone_, so pending waits end early.
 */
#include "ota/sim_ota_transport.h"

#include "ota/oad_error.h"
#include "ota/ota_identifiers.h"
#include "ota/ota_mailbox.h"
#include "platform/runtime/clock.h"

#include <QSet>
#include <QTcpSocket>
#include <deque>
#include <nlohmann/json.hpp>

namespace voltaro {

namespace {

using Case = OadError::Case;
using json = nlohmann::json;

Error oadError(Case errorCase, const QString& detail)
{
    return OadError(errorCase, detail).toError();
}

// A missing value and one that is not a string both read as empty; hasString tells them from a
// string that is really empty.
QString stringAt(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool hasString(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

// The list of objects under `key`; a missing value or anything else counts as empty.
std::vector<json> objectsAt(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return {};
    // One entry that is not an object discards the whole list, not just that entry.
    for (const auto& entry : *it) {
        if (!entry.is_object())
            return {};
    }
    return std::vector<json>(it->begin(), it->end());
}

// Messages are built outside the coroutines: GCC 12 cannot put string literals of an initializer
// list into a coroutine frame.
json discoverMessage()
{
    return json {{"op", "discover"}};
}

json cccdMessage(const QString& characteristic)
{
    return json {{"op", "cccd"}, {"uuid", characteristic.toLower().toStdString()}, {"enable", true}};
}

json writeMessage(const QString& characteristic, const QByteArray& value, bool withResponse)
{
    return json {{"op", "write"}, {"uuid", characteristic.toLower().toStdString()},
        {"data", hexString(value).toStdString()}, {"rsp", withResponse}};
}

// A status that is missing, zero or not an integer counts as accepted; only another integer is a
// refusal.
std::optional<qint64> refusedStatus(const json& answer)
{
    const auto status = answer.find("status");
    if (status != answer.end() && status->is_number_integer() && status->get<qint64>() != 0)
        return status->get<qint64>();
    return std::nullopt;
}

} // namespace

// Must be owned by a shared_ptr: the socket callbacks reach the link through weak_from_this, which
// would be empty otherwise, and they would do nothing. The order is open, then learnLayout, then
// the operations.
class SimOtaTransport::SimLink final : public OtaConnection, public std::enable_shared_from_this<SimLink> {
public:
    enum class State { ready, failed, cancelled };
    struct StateChange {
        State state;
        QString error;
    };

    SimLink() = default;
    ~SimLink() override
    {
        // The handlers are cut off before abort, which can itself emit signals.
        if (socket_) {
            QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
            socket_->abort();
        }
    }

    Task<void> open(const QString& host, quint16 port, double timeout)
    {
        // The link owns the socket and the socket owns these lambdas, so a strong reference in
        // them would keep the link alive for good.
        std::weak_ptr<SimLink> weak = weak_from_this();
        socket_ = std::make_unique<QTcpSocket>();
        QObject::connect(socket_.get(), &QTcpSocket::connected, [weak] {
            if (auto link = weak.lock())
                link->states_->put({State::ready, {}});
        });
        QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, [weak](QAbstractSocket::SocketError) {
            if (auto link = weak.lock())
                link->lost(link->socket_->errorString());
        });
        QObject::connect(socket_.get(), &QTcpSocket::disconnected, [weak] {
            if (auto link = weak.lock())
                link->lost({});
        });
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, [weak] {
            if (auto link = weak.lock())
                link->receive();
        });
        socket_->connectToHost(host, port == 0 ? kFallbackPort : port);
        const double deadline = Clock::uptime() + timeout;
        for (;;) {
            // With a timeout of zero or less the attempt ends here, before anything is waited for.
            const double left = deadline - Clock::uptime();
            if (left <= 0)
                co_return oadError(Case::transport, QStringLiteral("simulator: connect timed out"));
            auto change = co_await states_->next(left);
            if (!change) {
                if (OadError::is(change.error(), Case::timeout))
                    co_return oadError(Case::transport, QStringLiteral("simulator: connect timed out"));
                co_return change.error();
            }
            switch (change->state) {
            case State::ready:
                co_return {};
            case State::failed:
                co_return oadError(Case::transport, QStringLiteral("simulator: ") + change->error);
            // Posted by close() when it is called while this wait is still running.
            case State::cancelled:
                co_return oadError(Case::transport, QStringLiteral("simulator: cancelled"));
            }
        }
    }

    // After the greeting and the service list.
    Task<void> learnLayout(double timeout)
    {
        const QString helloEvent = QStringLiteral("hello");
        auto hello = co_await expect(helloEvent, {}, timeout);
        if (!hello)
            co_return hello.error();
        // A greeting whose image is "-" ends the attempt before discovery is asked for.
        if (stringAt(hello.value(), "image") == QLatin1String("-"))
            co_return oadError(Case::transport, QStringLiteral("simulated device is asleep (no valid image)"));
        const QString name = stringAt(hello.value(), "name");
        if (!name.isEmpty())
            name_ = name;
        const json discover = discoverMessage();
        auto sent = co_await send(discover);
        if (!sent)
            co_return sent.error();
        const QString servicesEvent = QStringLiteral("services");
        auto services = co_await expect(servicesEvent, {}, timeout);
        if (!services)
            co_return services.error();
        // Identifiers are stored in full form, so one listed as "ffe1" is found under "FFE1" or
        // its 128-bit text. A service without a uuid is not recorded, but its characteristics
        // still are.
        for (const json& service : objectsAt(services.value(), "services")) {
            if (hasString(service, "uuid"))
                services_.insert(fullUuidString(stringAt(service, "uuid")));
            for (const json& characteristic : objectsAt(service, "chars")) {
                if (hasString(characteristic, "uuid"))
                    chars_.insert(fullUuidString(stringAt(characteristic, "uuid")));
            }
        }
        co_return {};
    }

    std::optional<QString> name() const override { return name_; }
    bool hasService(const QString& uuid) const override { return services_.contains(fullUuidString(uuid)); }
    bool hasCharacteristic(const QString& uuid) const override { return chars_.contains(fullUuidString(uuid)); }

    Task<void> enableNotifications(QString characteristic, double timeout) override
    {
        const json message = cccdMessage(characteristic);
        auto sent = co_await send(message);
        if (!sent)
            co_return sent.error();
        const QString event = QStringLiteral("cccd_rsp");
        // The answer must name the same characteristic. Notifications that arrive in the meantime
        // are stashed and reach the caller through next().
        auto answer = co_await expect(event, characteristic, timeout);
        if (!answer)
            co_return answer.error();
        if (const auto status = refusedStatus(answer.value()))
            co_return oadError(Case::protocolError, QStringLiteral("CCCD write status %1").arg(*status));
        co_return {};
    }

    Task<void> write(QByteArray value, QString characteristic, bool withResponse, double timeout) override
    {
        const json message = writeMessage(characteristic, value, withResponse);
        auto sent = co_await send(message);
        // Without a response the write is done as soon as the socket has taken the line, and the
        // timeout plays no part.
        if (!sent || !withResponse)
            co_return sent;
        const QString event = QStringLiteral("write_rsp");
        auto answer = co_await expect(event, characteristic, timeout);
        if (!answer)
            co_return answer.error();
        if (const auto status = refusedStatus(answer.value()))
            co_return oadError(Case::protocolError, QStringLiteral("write status %1").arg(*status));
        co_return {};
    }

    Task<QByteArray> read(QString, double) override
    {
        co_return oadError(Case::protocolError, QStringLiteral("read not supported by this transport"));
    }

    Task<OtaNotification> next(double timeout) override
    {
        const QString notify = QStringLiteral("notify");
        // The empty uuid accepts a notification from any characteristic.
        auto event = co_await expect(notify, {}, timeout);
        if (!event)
            co_return event.error();
        const auto data = dataFromHex(stringAt(event.value(), "data"));
        // Missing "data" reads as empty text, which decodes to zero bytes, so its presence is
        // tested separately. An explicit empty string is a valid notification without bytes.
        if (!hasString(event.value(), "uuid") || !hasString(event.value(), "data") || !data)
            co_return oadError(Case::protocolError, QStringLiteral("bad notify event"));
        co_return OtaNotification {fullUuidString(stringAt(event.value(), "uuid")), *data};
    }

    Task<bool> waitUntilGone(double timeout) override { return gone_->wait(timeout); }

    void close() override
    {
        // Set first, so that a send started from here on is refused before it touches the aborted
        // socket.
        closed_ = true;
        if (socket_) {
            // Without this, abort could call lost(), and events_ would be closed with that
            // method's error instead of "closed".
            QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
            socket_->abort();
        }
        // Wakes an open() that is still waiting for the connection.
        states_->put({State::cancelled, {}});
        events_->close(OadError(Case::disconnected, QStringLiteral("closed")));
        gone_->fire();
    }

private:
    // One broken connection can bring two calls, from errorOccurred and from disconnected. The
    // second changes little: events_ keeps its first close error, and the latch has already fired.
    // Objects queued before the loss are still delivered.
    void lost(const QString& error)
    {
        if (!error.isEmpty())
            states_->put({State::failed, error});
        closed_ = true;
        events_->close(OadError(Case::disconnected, QStringLiteral("simulator link closed")));
        gone_->fire();
    }

    void receive()
    {
        // TCP keeps no message borders, so one read may bring half a line or several. If {"ev":"he
        // comes first and llo"} with its newline later, the first part stays in buffer_ until the
        // rest is there.
        buffer_.append(socket_->readAll());
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            // A line that is not valid JSON, or not an object, is skipped without ending the link.
            json object = json::parse(line.constBegin(), line.constEnd(), nullptr, false);
            if (!object.is_discarded() && object.is_object())
                events_->put(std::move(object));
        }
    }

    Task<void> send(json message)
    {
        if (closed_)
            co_return oadError(Case::disconnected, QStringLiteral("link lost"));
        // dump() without indentation writes no line breaks and escapes those inside strings, so
        // the added newline is the only one and marks the end of the message.
        const QByteArray line = QByteArray::fromStdString(message.dump()) + '\n';
        if (socket_->write(line) != line.size())
            co_return oadError(Case::disconnected, QStringLiteral("send failed: ") + socket_->errorString());
        // Sends what the system takes at once; the event loop sends any remainder later.
        socket_->flush();
        co_return {};
    }

    static bool matches(const json& object, const QString& event, const QString& uuid)
    {
        // The second test keeps an object without "ev" from matching an empty event name.
        if (stringAt(object, "ev") != event || !hasString(object, "ev"))
            return false;
        if (uuid.isEmpty())
            return true;
        return hasString(object, "uuid") && fullUuidString(stringAt(object, "uuid")) == fullUuidString(uuid);
    }

    // No object is lost: one that another wait is not after waits in the stash.
    Task<json> expect(QString event, QString uuid, double timeout)
    {
        // One deadline covers the whole call, so unrelated objects do not restart the clock: with
        // a timeout of 2 s and a stray object after 1.5 s, 0.5 s remain.
        const double deadline = Clock::uptime() + timeout;
        const QString late
            = QStringLiteral("simulator: no %1 within %2 ms").arg(event).arg(static_cast<qint64>(timeout * 1000));
        for (;;) {
            // Searched before the deadline is tested, so an object already stashed is returned
            // even with a timeout of zero. Going from the front hands out the oldest match first.
            for (auto it = stash_.begin(); it != stash_.end(); ++it) {
                if (matches(*it, event, uuid)) {
                    // Moved out before erase, which destroys the element and invalidates the
                    // iterator.
                    json found = std::move(*it);
                    stash_.erase(it);
                    co_return found;
                }
            }
            const double left = deadline - Clock::uptime();
            if (left <= 0)
                co_return oadError(Case::timeout, late);
            auto object = co_await events_->next(left);
            if (!object) {
                // The mailbox's own message would name only the time left for its last wait; this
                // one names the event and the full timeout.
                if (OadError::is(object.error(), Case::timeout))
                    co_return oadError(Case::timeout, late);
                co_return object.error();
            }
            if (matches(object.value(), event, uuid))
                co_return std::move(object.value());
            // Appended at the back, so the stash stays in order of arrival.
            stash_.push_back(std::move(object.value()));
        }
    }

    std::unique_ptr<QTcpSocket> socket_;
    std::shared_ptr<OtaMailbox<json>> events_ = OtaMailbox<json>::create();
    std::shared_ptr<OtaMailbox<StateChange>> states_ = OtaMailbox<StateChange>::create();
    std::shared_ptr<OtaLatch> gone_ = OtaLatch::create();
    std::deque<json> stash_;
    // Received bytes that do not yet end in a newline.
    QByteArray buffer_;
    QSet<QString> services_;
    QSet<QString> chars_;
    // Set by close() and by lost(), and read by send().
    bool closed_ = false;
    std::optional<QString> name_;
};

SimOtaTransport::SimOtaTransport(QString host, quint16 port)
    : host_(std::move(host))
    , port_(port)
{
}

// The peripheral identifier is ignored, since host and port already name the device. The timeout
// applies to each of three waits, for the connection, the greeting and the service list, so with 5
// s a call can take about 15 s.
Task<std::shared_ptr<OtaConnection>> SimOtaTransport::connect(QString, double timeout)
{
    auto link = std::make_shared<SimLink>();
    auto opened = co_await link->open(host_, port_, timeout);
    if (!opened) {
        // Needed on both failure paths: the caller gets no link it could close itself.
        link->close();
        co_return opened.error();
    }
    auto learned = co_await link->learnLayout(timeout);
    if (!learned) {
        link->close();
        co_return learned.error();
    }
    co_return std::static_pointer_cast<OtaConnection>(link);
}

} // namespace voltaro
