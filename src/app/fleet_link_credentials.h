#pragma once

#include "engine/services/fleet_credentials.h"

namespace voltaro {

// The fleet link's stored device id and key, as the engine's fleet-stop status reads them. A locked
// keyring gives no key, so no fleet stop is claimed while the link cannot be confirmed.
class FleetLinkCredentials : public FleetCredentials {
public:
    std::optional<QString> linkedDeviceID() override;
    std::optional<QString> linkedDeviceKey() override;
};

} // namespace voltaro
