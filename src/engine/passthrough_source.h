#pragma once

#include "battery/data_passthrough_mode.h"

namespace voltaro {

// Where the car-host passthrough code reads the user's passthrough mode and the car-host detector.
// The defaults are the battery side's stored mode and shared detector; tests install their own.
class PassthroughSource {
public:
    using Mode = DataPassthroughMode;

    virtual ~PassthroughSource() = default;

    virtual DataPassthroughMode mode();
    virtual void setMode(DataPassthroughMode mode);
    virtual bool isCarPlayHostConnected();

    // The installed source, or the defaults.
    static PassthroughSource& current();
};

} // namespace voltaro
