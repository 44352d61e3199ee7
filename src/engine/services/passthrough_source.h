#pragma once

#include "common/passthrough_mode.h"

namespace voltaro {

// Where the car-host passthrough code reads the user's passthrough mode and the car-host detector.
// Registered in the AppContext by the composition root (the battery side's stored mode and shared
// detector).
class PassthroughSource {
public:
    using Mode = DataPassthroughMode;

    virtual ~PassthroughSource() = default;

    virtual DataPassthroughMode mode() = 0;
    virtual void setMode(DataPassthroughMode mode) = 0;
    virtual bool isCarHostConnected() = 0;

    // The registered source.
    static PassthroughSource& current();
};

} // namespace voltaro
