#pragma once

#include "engine/services/silent_reconnection.h"

namespace voltaro {

// Builds each engine's silent reconnection on the Bluetooth link's SilentReconnectionManager, with
// a delegate bridge that holds the engine weakly and hands success and failure to it.
class BleSilentReconnectionFactory : public SilentReconnectionFactory {
public:
    std::shared_ptr<SilentReconnection> make(std::weak_ptr<ControlEngine> delegate) override;
};

} // namespace voltaro
