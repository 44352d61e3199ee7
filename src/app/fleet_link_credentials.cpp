/*
 * Asks the fleet link store on every call and keeps no copy, so neither value goes stale here.
 */
#include "app/fleet_link_credentials.h"

#include "fleet/fleet_link_store.h"

namespace voltaro {

std::optional<QString> FleetLinkCredentials::linkedDeviceID()
{
    return FleetLinkStore::linkedDeviceID();
}

std::optional<QString> FleetLinkCredentials::linkedDeviceKey()
{
    return FleetLinkStore::linkedDeviceKey();
}

} // namespace voltaro
