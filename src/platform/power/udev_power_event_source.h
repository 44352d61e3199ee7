#pragma once

#include "platform/power/power_event_source.h"

#include <memory>

namespace voltaro {

// Watches udev "power_supply" events through libsystemd's device monitor, on the main thread.
class UdevPowerEventSource final : public PowerEventSource {
public:
    UdevPowerEventSource();
    ~UdevPowerEventSource() override;

    bool start(Handler onChange) override;
    void stop() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace voltaro
