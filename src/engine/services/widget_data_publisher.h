#pragma once

namespace voltaro {

// The widget surface, as the engine's stop asks it to show the disconnected state and the connection
// service a verification in progress. Registered in the AppContext by the companion surfaces.
class WidgetDataPublisher {
public:
    virtual ~WidgetDataPublisher() = default;
    virtual void publishDisconnectedState(bool force) = 0;
    virtual void publishVerifyingState() = 0;
};

} // namespace voltaro
