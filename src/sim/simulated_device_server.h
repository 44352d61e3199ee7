#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUuid>
#include <memory>
#include <vector>

namespace voltaro {

class SimulatedBleWorld;

// Serves one simulated peripheral over TCP on 127.0.0.1, one JSON object per line, for tools that
// drive the firmware update against a device simulator: each connection becomes a link of its own
// central to the peripheral ("hello" once the layout is known, then "services", "cccd_rsp",
// "write_rsp" and "notify" as the link answers "discover", "cccd" and "write"; byte values in hex).
// A peripheral that is off the air greets with "image": "-". A link the device drops ends the
// connection.
class SimulatedDeviceServer : public QObject {
public:
    SimulatedDeviceServer(std::shared_ptr<SimulatedBleWorld> world, QUuid identifier);
    ~SimulatedDeviceServer() override;

    // Listens on a free port (or `port`) of 127.0.0.1 only; false when it cannot.
    bool listen(quint16 port = 0);
    quint16 port() const { return server_.serverPort(); }
    int sessionCount() const { return static_cast<int>(sessions_.size()); }

private:
    class Session;
    void accept();

    std::weak_ptr<SimulatedBleWorld> world_;
    QUuid identifier_;
    QTcpServer server_;
    std::vector<std::shared_ptr<Session>> sessions_;
};

} // namespace voltaro
