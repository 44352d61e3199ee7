#pragma once

#include "engine/system_event_handlers.h"

namespace voltaro {

// The few system-event reactions the control loop cannot do without: a new battery level, a plug or
// unplug, a temperature change or an explicit request runs the charge action pass, and a dongle
// that comes back gets its initial requests and a charge decision. The full event handling (plug
// and unplug confirmation, deep sleep, the manual switch) replaces this when it is built.
class BasicEventHandlers : public SystemEventHandlers {
public:
    static constexpr double kLevelChangeDelay = 0.1; // lets the battery tick finish first

    void takeChargeActionWrapper(ControlEngine& engine, const Notification& notification) override;
    void batteryStateDidChange(ControlEngine& engine, const Notification& notification) override;
    void batteryLevelDidChange(ControlEngine& engine, const Notification& notification) override;
    void batteryTempDidChange(ControlEngine& engine, const Notification& notification) override;
    void handlePeripheralConnected(ControlEngine& engine, const Notification& notification) override;
    void peripheralDisconnected(ControlEngine& engine, const Notification& notification) override;
    void handleManualChargeLimitSet(ControlEngine& engine, const Notification& notification) override;
};

} // namespace voltaro
