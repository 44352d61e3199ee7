#pragma once

#include <cstdint>
#include <memory>

namespace voltaro {

// The control engine the scheduler is linked to, as far as the scheduler reads and drives it. The
// link never keeps the engine alive: once the engine is gone, exists() is false.
class LinkedControlEngine {
public:
    virtual ~LinkedControlEngine() = default;

    virtual bool exists() const = 0;
    virtual std::uint64_t serial() const = 0; // identity of the engine instance
    virtual bool isRunning() const = 0;
    virtual int currentSelectedDevice() const = 0; // raw, may be negative or out of range
    virtual double watts() const = 0;
    virtual bool lastDesiredChargingState() const = 0;
    virtual bool initialQueriesComplete() const = 0;
    virtual bool isSilentReconnecting() const = 0;
    virtual bool isFleetStopActive() const = 0;
    // Keeps the engine alive while the result is held (null when it is gone).
    virtual std::shared_ptr<void> retain() const = 0;
    // One charge decision for a schedule missed while the host slept.
    virtual void executeEmergencyChargeAction() = 0;
};

} // namespace voltaro
