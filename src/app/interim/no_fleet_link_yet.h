#pragma once

#include "engine/services/fleet_status_reporter.h"

namespace voltaro {

// Interim, until the fleet link is built: there is no fleet to report to (and no completion).
class NoFleetLinkYet : public FleetStatusReporter {
public:
    void reportStatus(const QString&, bool, bool, std::function<void()>) override { }
};

} // namespace voltaro
