#pragma once

#include "verify/last_stat_reading.h"

namespace voltaro {

// Interim, until the process-wide last telemetry reading is kept (for the external battery recorder
// and the power views): the verification's updates go nowhere.
class NoLastStatReadingYet : public LastStatReading {
public:
    void update(double, double, double) override { }
};

} // namespace voltaro
