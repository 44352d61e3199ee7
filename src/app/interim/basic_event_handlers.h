#pragma once

#include "engine/services/system_event_handlers.h"

namespace voltaro {

// Interim, until the engine's event handling is built: the few system-event reactions the control
// loop cannot do without. A new battery level, a plug or unplug, a temperature change or an
// explicit request runs the charge action pass, and a dongle that comes back gets its initial
// requests and a charge decision; every other event is ignored and the manual switch holds the
// output while the shared device state says it is on. The full event handling (plug and unplug
// confirmation, deep sleep, the manual switch) replaces this.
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

    void handleScannerSuccessfulConnection(ControlEngine&, const Notification&) override { }
    void handleUserRequestedDisconnection(ControlEngine&, const Notification&) override { }
    void handleHardwareModeChanged(ControlEngine&, const Notification&) override { }
    void handleBufferedDischargeModeChanged(ControlEngine&, const Notification&) override { }
    void handleCarPlayModeChanged(ControlEngine&, const Notification&) override { }
    void handleCarPlayHostConnectionChanged(ControlEngine&, const Notification&) override { }
    void handlePdSupplyStatusChanged(ControlEngine&, const Notification&) override { }
    void appWillEnterForeground(ControlEngine&, const Notification&) override { }
    void appDidEnterBackground(ControlEngine&, const Notification&) override { }
    void startExternalBatteryTimeCounter(ControlEngine&, const Notification&) override { }
    void appDidBecomeActive(ControlEngine&, const Notification&) override { }
    void systemWillSleep(ControlEngine&, const Notification&) override { }
    void systemDidWakeFromSleep(ControlEngine&, const Notification&) override { }

    bool shouldBlockChargeActionForManualSwitch(ControlEngine& engine) override;
    void registerManualSwitchObservers(ControlEngine&) override { }
    void resetManualSwitchStateForTeardown(ControlEngine&) override { }
};

} // namespace voltaro
