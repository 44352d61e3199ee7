#pragma once

#include <QString>
#include <functional>

namespace voltaro {

// The fleet link's status report, as the charge action pass asks for it. Registered in the
// AppContext by the fleet link.
class FleetStatusReporter {
public:
    virtual ~FleetStatusReporter() = default;
    virtual void reportStatus(const QString& trigger, bool isFollowUp, bool force, std::function<void()> completion)
        = 0;
};

} // namespace voltaro
