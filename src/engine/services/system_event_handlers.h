/*
 * Defines a stateless interface between the engine's lifecycle and the code that reacts to events.
 * Each method is given the engine it acts on, so an implementation need not remember one. The
 * event handlers share one signature, engine plus notification, while the three manual-switch
 * methods take the engine alone because no event data goes with them.
 */
#pragma once

namespace voltaro {

// Forward declarations are enough here because both types appear only as references; an
// implementation that reads their members needs the full headers.
class ControlEngine;
struct Notification;

// The engine's handlers of plug, unplug, sleep, wake, Bluetooth and application events and the
// manual switch hooks that the lifecycle registers and calls. Registered in the AppContext by the
// composition root.
class SystemEventHandlers {
public:
    // Virtual, so that destroying an implementation through this interface runs its own
    // destructor.
    virtual ~SystemEventHandlers() = default;

    // Handlers are pure virtual, so an implementation has to define each one, even for an event it
    // ignores.
    virtual void takeChargeActionWrapper(ControlEngine&, const Notification&) = 0;
    virtual void batteryStateDidChange(ControlEngine&, const Notification&) = 0;
    virtual void batteryLevelDidChange(ControlEngine&, const Notification&) = 0;
    virtual void batteryTempDidChange(ControlEngine&, const Notification&) = 0;
    virtual void handlePeripheralConnected(ControlEngine&, const Notification&) = 0;
    virtual void peripheralDisconnected(ControlEngine&, const Notification&) = 0;
    virtual void handleScannerSuccessfulConnection(ControlEngine&, const Notification&) = 0;
    virtual void handleUserRequestedDisconnection(ControlEngine&, const Notification&) = 0;
    virtual void handleManualChargeLimitSet(ControlEngine&, const Notification&) = 0;
    virtual void handleHardwareModeChanged(ControlEngine&, const Notification&) = 0;
    virtual void handleBufferedDischargeModeChanged(ControlEngine&, const Notification&) = 0;
    virtual void handleCarModeChanged(ControlEngine&, const Notification&) = 0;
    virtual void handleCarHostConnectionChanged(ControlEngine&, const Notification&) = 0;
    virtual void handlePdSupplyStatusChanged(ControlEngine&, const Notification&) = 0;
    virtual void appWillEnterForeground(ControlEngine&, const Notification&) = 0;
    virtual void appDidEnterBackground(ControlEngine&, const Notification&) = 0;
    virtual void startExternalBatteryTimeCounter(ControlEngine&, const Notification&) = 0;
    virtual void appDidBecomeActive(ControlEngine&, const Notification&) = 0;

    virtual void systemWillSleep(ControlEngine&, const Notification&) = 0;
    virtual void systemDidWakeFromSleep(ControlEngine&, const Notification&) = 0;

    // Whether the manual switch holds the dongle's output.
    virtual bool shouldBlockChargeActionForManualSwitch(ControlEngine& engine) = 0;
    virtual void registerManualSwitchObservers(ControlEngine&) = 0;
    virtual void resetManualSwitchStateForTeardown(ControlEngine&) = 0;
};

} // namespace voltaro
