#pragma once

namespace voltaro {

// The widget surface, as the engine's stop asks it to show the disconnected state. Registered in
// the AppContext by the companion surfaces.
class WidgetDataPublisher {
public:
    virtual ~WidgetDataPublisher() = default;
    virtual void publishDisconnectedState(bool force) = 0;
};

} // namespace voltaro
