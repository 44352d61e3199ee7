/*
 * Gathers the separate event handler classes behind the one SystemEventHandlers interface, so the
 * engine needs to know only that interface. The handlers are held by value, which is why their
 * full headers are included here and why they live exactly as long as this object. The engine is
 * passed into each call and is not kept here. A new event needs a method in the interface, an
 * override here and a forward to one of the members.
 */
#pragma once

#include "engine/events/app_activity_handlers.h"
#include "engine/events/battery_event_handlers.h"
#include "engine/events/control_event_handlers.h"
#include "engine/events/external_battery_recorder.h"
#include "engine/events/link_event_handlers.h"
#include "engine/events/manual_switch_engine.h"
#include "engine/events/plug_event_handlers.h"
#include "engine/events/sleep_wake_handlers.h"
#include "engine/services/system_event_handlers.h"

namespace voltaro {

// The engine's system event and manual switch handlers: hands each event to the class of its
// concern. Registered in the AppContext as the SystemEventHandlers.
class EngineEventHandlers : public SystemEventHandlers {
public:
    // The override keyword makes the compiler reject a signature that no longer matches the
    // interface, instead of leaving an event without its handler.
    void takeChargeActionWrapper(ControlEngine& engine, const Notification& notification) override;
    void handleScannerSuccessfulConnection(ControlEngine& engine, const Notification& notification) override;
    void handleUserRequestedDisconnection(ControlEngine& engine, const Notification& notification) override;
    void handleManualChargeLimitSet(ControlEngine& engine, const Notification& notification) override;
    void handleHardwareModeChanged(ControlEngine& engine, const Notification& notification) override;
    void handleBufferedDischargeModeChanged(ControlEngine& engine, const Notification& notification) override;
    void handleCarModeChanged(ControlEngine& engine, const Notification& notification) override;
    void handleCarHostConnectionChanged(ControlEngine& engine, const Notification& notification) override;
    void handlePdSupplyStatusChanged(ControlEngine& engine, const Notification& notification) override;
    void batteryLevelDidChange(ControlEngine& engine, const Notification& notification) override;
    void batteryTempDidChange(ControlEngine& engine, const Notification& notification) override;
    // Belongs to the battery group since it only concerns the battery timer; the other window
    // events go to the activity handlers.
    void appDidEnterBackground(ControlEngine& engine, const Notification& notification) override;
    // From here on the events go to handlers outside the control and battery groups, starting with
    // the plug.
    void batteryStateDidChange(ControlEngine& engine, const Notification& notification) override;
    void handlePeripheralConnected(ControlEngine& engine, const Notification& notification) override;
    void peripheralDisconnected(ControlEngine& engine, const Notification& notification) override;
    void appWillEnterForeground(ControlEngine& engine, const Notification& notification) override;
    void startExternalBatteryTimeCounter(ControlEngine& engine, const Notification& notification) override;
    void appDidBecomeActive(ControlEngine& engine, const Notification& notification) override;
    void systemWillSleep(ControlEngine& engine, const Notification& notification) override;
    void systemDidWakeFromSleep(ControlEngine& engine, const Notification& notification) override;
    // Unlike the event methods, the manual switch calls take no notification, and this one gives
    // the caller an answer to act on.
    bool shouldBlockChargeActionForManualSwitch(ControlEngine& engine) override;
    void registerManualSwitchObservers(ControlEngine& engine) override;
    void resetManualSwitchStateForTeardown(ControlEngine& engine) override;

private:
    // One instance of each handler serves all calls, so what a handler keeps between events
    // survives from one call to the next. Members are built in this order and destroyed in
    // reverse.
    ControlEventHandlers control_;
    BatteryEventHandlers battery_;
    PlugEventHandlers plug_;
    LinkEventHandlers link_;
    AppActivityHandlers activity_;
    ExternalBatteryRecorder recorder_;
    SleepWakeHandlers sleepWake_;
    ManualSwitchEngine manualSwitch_;
};

} // namespace voltaro
