#pragma once

namespace voltaro {

// The dongle's last telemetry reading, kept for the whole process by the reply handling of the
// control engine. Verification updates it from the "OK+STAT:" replies it receives. Registered in the
// AppContext by the composition root.
class LastStatReading {
public:
    virtual ~LastStatReading() = default;
    virtual void update(double amps, double volts, double watts) = 0;

    // The registered implementation.
    static LastStatReading& current();
};

} // namespace voltaro
