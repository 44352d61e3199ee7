#pragma once

namespace voltaro {

class ControlEngine;
struct Notification;

// The engine's handlers of plug, unplug, sleep, wake, Bluetooth and application events and the
// manual switch hooks that the lifecycle registers and calls. Registered in the AppContext; without
// one the handlers do nothing and the manual switch never blocks.
class SystemEventHandlers {
public:
    virtual ~SystemEventHandlers() = default;

    virtual void takeChargeActionWrapper(ControlEngine&, const Notification&) { }
    virtual void batteryStateDidChange(ControlEngine&, const Notification&) { }
    virtual void batteryLevelDidChange(ControlEngine&, const Notification&) { }
    virtual void batteryTempDidChange(ControlEngine&, const Notification&) { }
    virtual void handlePeripheralConnected(ControlEngine&, const Notification&) { }
    virtual void peripheralDisconnected(ControlEngine&, const Notification&) { }
    virtual void handleScannerSuccessfulConnection(ControlEngine&, const Notification&) { }
    virtual void handleUserRequestedDisconnection(ControlEngine&, const Notification&) { }
    virtual void handleManualChargeLimitSet(ControlEngine&, const Notification&) { }
    virtual void handleHardwareModeChanged(ControlEngine&, const Notification&) { }
    virtual void handleBufferedDischargeModeChanged(ControlEngine&, const Notification&) { }
    virtual void handleCarPlayModeChanged(ControlEngine&, const Notification&) { }
    virtual void handleCarPlayHostConnectionChanged(ControlEngine&, const Notification&) { }
    virtual void handlePdSupplyStatusChanged(ControlEngine&, const Notification&) { }
    virtual void appWillEnterForeground(ControlEngine&, const Notification&) { }
    virtual void appDidEnterBackground(ControlEngine&, const Notification&) { }
    virtual void startExternalBatteryTimeCounter(ControlEngine&, const Notification&) { }
    virtual void appDidBecomeActive(ControlEngine&, const Notification&) { }

    virtual void systemWillSleep(ControlEngine&, const Notification&) { }
    virtual void systemDidWakeFromSleep(ControlEngine&, const Notification&) { }

    // Whether the manual switch holds the dongle's output; by default the shared device state's
    // manualSwitchModeEnabled.
    virtual bool shouldBlockChargeActionForManualSwitch(ControlEngine& engine);
    virtual void registerManualSwitchObservers(ControlEngine&) { }
    virtual void resetManualSwitchStateForTeardown(ControlEngine&) { }
};

} // namespace voltaro
