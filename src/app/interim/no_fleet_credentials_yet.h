#pragma once

#include "engine/services/fleet_credentials.h"

namespace voltaro {

// Interim, until the fleet link is built: no fleet device is linked, so no fleet stop applies.
class NoFleetCredentialsYet : public FleetCredentials {
public:
    std::optional<QString> linkedDeviceID() override { return std::nullopt; }
    std::optional<QString> linkedDeviceKey() override { return std::nullopt; }
};

} // namespace voltaro
