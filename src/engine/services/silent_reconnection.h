#pragma once

#include <memory>
#include <optional>

namespace voltaro {

class ControlEngine;

// The quiet reconnection component each engine keeps (silentReconnectionManager).
class SilentReconnection {
public:
    virtual ~SilentReconnection() = default;
    virtual void startSilentReconnection(std::optional<double> customTimeout) = 0;
    virtual void stopSilentReconnection() = 0;
    virtual bool isSilentReconnecting() const = 0;
    // The dongle connected: clears the run's start time and attempt count, which lifts its time
    // cap, so the run's next check finds the link up instead of timing out.
    virtual void dongleConnected() = 0;
};

// Builds an engine's silent reconnection component, with the engine as its delegate (null: the engine
// has none). Registered in the AppContext by the composition root, over the Bluetooth link.
class SilentReconnectionFactory {
public:
    virtual ~SilentReconnectionFactory() = default;
    virtual std::shared_ptr<SilentReconnection> make(std::weak_ptr<ControlEngine> delegate) = 0;
};

} // namespace voltaro
