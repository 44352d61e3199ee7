/*
 * Looks up the current endpoint and builds its https origin; port 443 is left out, while 8443
 * would be appended as ":8443".
 */
#include "fleet/fleet_endpoint.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

const FleetEndpoint& FleetEndpoint::current()
{
    return AppContext::current().get<FleetEndpoint>();
}

QString FleetEndpoint::origin() const
{
    QString text = QStringLiteral("https://") + host;
    if (port != 443)
        text += QStringLiteral(":%1").arg(port);
    return text;
}

} // namespace voltaro
