/*
 * Bridges TCP connections to simulated Bluetooth links. Each accepted socket gets a Session that
 * makes its own central, connects to the configured peripheral and discovers its layout before it
 * greets the client. From then on, JSON lines from the socket become calls on the peripheral, and
 * delegate callbacks become JSON lines back. Either side going away leads to the same end(), which
 * closes the other. The server holds sessions by shared pointer, while socket handlers and
 * delegates get weak ones.
 */
#include "sim/simulated_device_server.h"

#include "platform/bluetooth/simulated_ble_central.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/runtime/main_queue.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <nlohmann/json.hpp>

namespace voltaro {

namespace {

using json = nlohmann::json;

std::string text(const QString& value)
{
    return value.toStdString();
}

// A missing key or a value of another type gives a null QString, so a malformed message reaches
// the handlers as an empty field instead of raising an exception.
QString stringAt(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

class SimulatedDeviceServer::Session : public BleCentralDelegate,
                                       public BlePeripheralDelegate,
                                       public std::enable_shared_from_this<Session> {
public:
    Session(QTcpSocket* socket, std::shared_ptr<SimulatedBleWorld> world, QUuid identifier)
        : socket_(socket)
        , world_(std::move(world))
        , identifier_(identifier)
    {
    }

    ~Session() override { end(); }

    // Must run after a shared_ptr owns the session: weak_from_this() is empty inside the
    // constructor, and the handlers below would then find no session.
    void start()
    {
        std::weak_ptr<Session> weak = weak_from_this();
        QObject::connect(socket_, &QTcpSocket::readyRead, [weak] {
            if (auto session = weak.lock())
                session->receive();
        });
        QObject::connect(socket_, &QTcpSocket::disconnected, [weak] {
            if (auto session = weak.lock())
                session->end();
        });
        central_ = world_->makeCentral();
        central_->setDelegate(weak_from_this());
        const auto known = central_->retrievePeripherals({identifier_});
        if (known.empty()) {
            send(json {{"ev", "hello"}, {"image", "-"}});
            return;
        }
        peripheral_ = known.front();
        central_->connect(peripheral_);
    }

    bool isOver() const { return over_; }

    // Reached from the socket, from the central and from the destructor, possibly one inside
    // another. Setting over_ first makes a nested or later call return at once, so the link is
    // cancelled and the socket released only once.
    void end()
    {
        if (over_)
            return;
        over_ = true;
        if (central_ && peripheral_)
            central_->cancelPeripheralConnection(peripheral_);
        if (socket_) {
            // The signals are cut before the socket closes, so its disconnected signal does not
            // come back here. deleteLater() is used because this may be running inside one of the
            // socket's own signals.
            QObject::disconnect(socket_, nullptr, nullptr, nullptr);
            socket_->disconnectFromHost();
            socket_->deleteLater();
            socket_ = nullptr;
        }
    }

    // The central
    void centralDidConnect(BleCentral&, const std::shared_ptr<BlePeripheral>& peripheral) override
    {
        peripheral->setDelegate(weak_from_this());
        peripheral->discoverServices(std::nullopt);
    }
    void centralDidFailToConnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>&) override
    {
        end();
    }
    void centralDidDisconnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>&) override
    {
        end();
    }

    // The peripheral
    void peripheralDidDiscoverServices(
        const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<BleError>&) override
    {
        const auto services = peripheral->services().value_or(std::vector<std::shared_ptr<BleService>> {});
        // The count is set before any discovery is asked for, so an answer arriving straight away
        // is counted. With three services the first two answers bring it to 2 and 1, and the third
        // sends the greeting.
        pendingServices_ = services.size();
        if (services.empty())
            greet();
        for (const auto& service : services)
            peripheral->discoverCharacteristics(std::nullopt, service);
    }
    void peripheralDidDiscoverCharacteristics(const std::shared_ptr<BlePeripheral>&, const std::shared_ptr<BleService>&,
        const std::optional<BleError>&) override
    {
        // An answer that failed counts too, so it does not hold back the greeting. The test for
        // zero keeps an extra callback from wrapping the unsigned count.
        if (pendingServices_ > 0 && --pendingServices_ == 0)
            greet();
    }
    void peripheralDidUpdateNotificationState(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error) override
    {
        send(json {{"ev", "cccd_rsp"}, {"uuid", text(characteristic->uuid().uuidString())}, {"status", error ? 1 : 0}});
    }
    void peripheralDidWriteValue(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error) override
    {
        send(
            json {{"ev", "write_rsp"}, {"uuid", text(characteristic->uuid().uuidString())}, {"status", error ? 1 : 0}});
    }
    void peripheralDidUpdateValue(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>&) override
    {
        if (!characteristic->value())
            return;
        send(json {{"ev", "notify"}, {"uuid", text(characteristic->uuid().uuidString())},
            {"data", characteristic->value()->toHex().toStdString()}});
    }

private:
    void greet()
    {
        json hello {{"ev", "hello"}, {"image", "ok"}};
        if (const auto name = peripheral_->name())
            hello["name"] = text(*name);
        send(hello);
    }

    void receive()
    {
        // TCP may split or join lines, so bytes gather here and only complete lines are taken; a
        // remainder waits for the next readyRead. over_ is tested on each round because handling a
        // line may end the session, which sets socket_ to null.
        buffer_.append(socket_->readAll());
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0 && !over_; end = buffer_.indexOf('\n')) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            // Parsing without exceptions yields a discarded value for bad JSON, which is not an
            // object, so such a line is skipped and the next one is still handled.
            const json message = json::parse(line.constBegin(), line.constEnd(), nullptr, false);
            if (message.is_object())
                handle(message);
        }
    }

    void handle(const json& message)
    {
        const QString op = stringAt(message, "op");
        if (op == QLatin1String("discover")) {
            json services = json::array();
            for (const auto& service : peripheral_->services().value_or(std::vector<std::shared_ptr<BleService>> {})) {
                json chars = json::array();
                for (const auto& c :
                    service->characteristics().value_or(std::vector<std::shared_ptr<BleCharacteristic>> {}))
                    chars.push_back(json {{"uuid", text(c->uuid().uuidString())}});
                services.push_back(json {{"uuid", text(service->uuid().uuidString())}, {"chars", chars}});
            }
            send(json {{"ev", "services"}, {"services", services}});
            return;
        }
        const auto characteristic = find(stringAt(message, "uuid"));
        if (!characteristic)
            return;
        if (op == QLatin1String("cccd")) {
            peripheral_->setNotifyValue(true, characteristic);
        } else if (op == QLatin1String("write")) {
            // Only a JSON true asks for a response; a missing key, false, 1 or "true" writes
            // without one.
            const auto rsp = message.find("rsp");
            const bool withResponse = rsp != message.end() && rsp->is_boolean() && rsp->get<bool>();
            peripheral_->writeValue(QByteArray::fromHex(stringAt(message, "data").toLatin1()), characteristic,
                withResponse ? BleWriteType::withResponse : BleWriteType::withoutResponse);
        }
    }

    // Takes the first match in service order, so of two characteristics with the same UUID the
    // later one cannot be reached.
    std::shared_ptr<BleCharacteristic> find(const QString& uuid) const
    {
        const BleUuid wanted = BleUuid::fromString(uuid);
        for (const auto& service : peripheral_->services().value_or(std::vector<std::shared_ptr<BleService>> {})) {
            for (const auto& c :
                service->characteristics().value_or(std::vector<std::shared_ptr<BleCharacteristic>> {}))
                if (c->uuid() == wanted)
                    return c;
        }
        return nullptr;
    }

    void send(const json& message)
    {
        if (!socket_)
            return;
        // dump() without indentation writes no line breaks and escapes those inside strings, so
        // the newline added here is the only one and marks the end of the message.
        socket_->write(QByteArray::fromStdString(message.dump()) + '\n');
        socket_->flush(); // a line goes out now, not whenever the event loop next looks
    }

    QTcpSocket* socket_;
    std::shared_ptr<SimulatedBleWorld> world_;
    QUuid identifier_;
    std::shared_ptr<SimulatedBleCentral> central_;
    std::shared_ptr<BlePeripheral> peripheral_;
    std::size_t pendingServices_ = 0;
    QByteArray buffer_;
    bool over_ = false;
};

SimulatedDeviceServer::SimulatedDeviceServer(std::shared_ptr<SimulatedBleWorld> world, QUuid identifier)
    : world_(world)
    , identifier_(identifier)
{
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

SimulatedDeviceServer::~SimulatedDeviceServer()
{
    sessions_.clear();
}

bool SimulatedDeviceServer::listen(quint16 port)
{
    // Loopback only: the simulator is a test tool, never reachable from the network.
    return server_.listen(QHostAddress::LocalHost, port);
}

void SimulatedDeviceServer::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Finished sessions are swept out here. Until the next connection they still count in
        // sessionCount() and hold on to their world.
        std::erase_if(sessions_, [](const auto& s) { return s->isOver(); });
        auto world = world_.lock();
        // The server holds the world weakly; once it is gone there is nothing to link to, so the
        // client is cut off without a greeting.
        if (!world) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto session = std::make_shared<Session>(socket, world, identifier_);
        sessions_.push_back(session);
        session->start();
    }
}

} // namespace voltaro
