#pragma once

#include "ota/ota_transport.h"

#include <QString>
#include <memory>

namespace voltaro {

// Reaches a device simulator over TCP instead of a Bluetooth peripheral: one JSON object per line
// each way ("op" from here: discover, cccd, write; "ev" back: hello, services, cccd_rsp, write_rsp,
// notify), byte values as lower-case hex. The simulator stands for one device, whatever identifier
// is asked for. For tools and tests only: nothing in the application creates it.
class SimOtaTransport final : public OtaTransport {
public:
    static constexpr quint16 kFallbackPort = 47190;

    SimOtaTransport(QString host, quint16 port);
    // Every step (opening, the greeting, the service list) gets the whole time-out anew.
    Task<std::shared_ptr<OtaConnection>> connect(QString peripheralId, double timeout) override;

    class SimLink;

private:
    QString host_;
    quint16 port_;
};

} // namespace voltaro
