#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// The fleet link's stored credentials, as the fleet-stop status needs them. Registered in the
// AppContext by the composition root.
class FleetCredentials {
public:
    virtual ~FleetCredentials() = default;
    // None when absent or empty.
    virtual std::optional<QString> linkedDeviceID() = 0;
    virtual std::optional<QString> linkedDeviceKey() = 0;
};

} // namespace voltaro
