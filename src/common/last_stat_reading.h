#pragma once

#include "platform/runtime/date.h"

#include <optional>

namespace voltaro {

// The dongle's last telemetry ("OK+STAT:") reading, one for the whole process: it outlives engines,
// verifications and links. The control engine's reply handling and the verification keep it current,
// the engine's reset clears it, and the external battery recorder reads it. Main thread only.
class LastStatReading {
public:
    double amps = 0;
    double volts = 0;
    double watts = 0;
    // When it was last set from a reply; none before the first reply and after a reset.
    std::optional<Date> at;

    void update(double amps, double volts, double watts);
    void reset();

    // The instance of the current AppContext.
    static LastStatReading& shared();
};

} // namespace voltaro
