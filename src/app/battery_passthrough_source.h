#pragma once

#include "engine/services/passthrough_source.h"

namespace voltaro {

// The passthrough mode the user stored and the shared car-host detector of the battery side.
class BatteryPassthroughSource : public PassthroughSource {
public:
    DataPassthroughMode mode() override;
    void setMode(DataPassthroughMode mode) override;
    bool isCarHostConnected() override;
};

} // namespace voltaro
