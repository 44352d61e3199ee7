#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace voltaro {

// Where the fleet service lives. The production values are built in; only tests put another host,
// port and trusted authority here (registered on the AppContext), for their loopback stand-in.
struct FleetEndpoint {
    static constexpr const char* kProductionHost = "fleet.voltaro.app";

    QString host = QString::fromLatin1(kProductionHost);
    int port = 443;
    QList<QSslCertificate> extraTrustedAuthorities {};

    // The endpoint registered on the current AppContext (production values unless a test set one).
    static const FleetEndpoint& current();

    // "https://<host>" with ":<port>" when the port is not 443.
    QString origin() const;
};

} // namespace voltaro
