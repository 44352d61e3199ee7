#pragma once

#include "platform/runtime/date.h"

#include <optional>

namespace voltaro {

// Detects a car head unit on the other side of the dongle, for the `auto` passthrough mode. A
// desktop host has no such route to watch, so the detector reports no car host.
class CarHostDetector {
public:
    static CarHostDetector& shared();

    void start();

    bool isCarHostConnected() const { return isCarHostConnected_; }
    bool started() const { return started_; }
    std::optional<Date> lastRouteChangeAt() const { return lastRouteChangeAt_; }
    int routeChangeCount() const { return routeChangeCount_; }

private:
    bool isCarHostConnected_ = false;
    bool started_ = false;
    std::optional<Date> lastRouteChangeAt_;
    int routeChangeCount_ = 0;
};

} // namespace voltaro
