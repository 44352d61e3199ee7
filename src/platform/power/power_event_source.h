#pragma once

#include <QString>
#include <functional>

namespace voltaro {

// Tells the Linux power backend that a power supply changed (plugged, unplugged, a new level).
class PowerEventSource {
public:
    using Handler = std::function<void(const QString& supplyName)>;
    virtual ~PowerEventSource() = default;
    // Starts delivering change events on the main thread; false when nothing can be watched.
    virtual bool start(Handler onChange) = 0;
    virtual void stop() = 0;
};

} // namespace voltaro
