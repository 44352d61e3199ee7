/*
 * Passes each engine event on, with the engine and the notification unchanged, to the member
 * object that does the work. Nothing is checked, stored or delayed at this level, so early
 * returns, timers and charge decisions all belong to the handler reached. The calls are direct, so
 * a handler finishes its immediate work before control returns to whoever raised the event.
 * Changing where an event goes means changing only its forward here, provided the target has a
 * matching method.
 */
#include "engine/events/engine_event_handlers.h"

namespace voltaro {

void EngineEventHandlers::takeChargeActionWrapper(ControlEngine& engine, const Notification& notification)
{
    control_.takeChargeActionWrapper(engine, notification);
}

void EngineEventHandlers::handleScannerSuccessfulConnection(ControlEngine& engine, const Notification& notification)
{
    control_.handleScannerSuccessfulConnection(engine, notification);
}

void EngineEventHandlers::handleUserRequestedDisconnection(ControlEngine& engine, const Notification& notification)
{
    control_.handleUserRequestedDisconnection(engine, notification);
}

// The target updates settings, hardware mode and scheduler, then decides and saves, all before
// this call returns.
void EngineEventHandlers::handleManualChargeLimitSet(ControlEngine& engine, const Notification& notification)
{
    control_.handleManualChargeLimitSet(engine, notification);
}

void EngineEventHandlers::handleHardwareModeChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handleHardwareModeChanged(engine, notification);
}

void EngineEventHandlers::handleBufferedDischargeModeChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handleBufferedDischargeModeChanged(engine, notification);
}

// Concerns the passthrough setting: it records an expected power state for a few seconds and
// starts no charge decision itself.
void EngineEventHandlers::handleCarModeChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handleCarModeChanged(engine, notification);
}

// Concerns the host connection, not the setting above; the flag is handed on to the engine.
void EngineEventHandlers::handleCarHostConnectionChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handleCarHostConnectionChanged(engine, notification);
}

void EngineEventHandlers::handlePdSupplyStatusChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handlePdSupplyStatusChanged(engine, notification);
}

// Goes to the plug handlers, not to battery_, although the event is named after the battery.
void EngineEventHandlers::batteryStateDidChange(ControlEngine& engine, const Notification& notification)
{
    plug_.batteryStateDidChange(engine, notification);
}

// The decision follows kLevelDecisionDelay later, so it has not yet run when this returns; a
// temperature change, in contrast, is decided at once.
void EngineEventHandlers::batteryLevelDidChange(ControlEngine& engine, const Notification& notification)
{
    battery_.batteryLevelDidChange(engine, notification);
}

void EngineEventHandlers::batteryTempDidChange(ControlEngine& engine, const Notification& notification)
{
    battery_.batteryTempDidChange(engine, notification);
}

void EngineEventHandlers::handlePeripheralConnected(ControlEngine& engine, const Notification& notification)
{
    link_.handlePeripheralConnected(engine, notification);
}

void EngineEventHandlers::peripheralDisconnected(ControlEngine& engine, const Notification& notification)
{
    link_.peripheralDisconnected(engine, notification);
}

void EngineEventHandlers::appWillEnterForeground(ControlEngine& engine, const Notification& notification)
{
    activity_.appWillEnterForeground(engine, notification);
}

// Handled by battery_ and not by activity_, because the work is to keep the battery timer going
// while the window is hidden.
void EngineEventHandlers::appDidEnterBackground(ControlEngine& engine, const Notification& notification)
{
    battery_.appDidEnterBackground(engine, notification);
}

// Serves stopping as well as starting: the notification's "enabled" value picks which.
void EngineEventHandlers::startExternalBatteryTimeCounter(ControlEngine& engine, const Notification& notification)
{
    recorder_.startExternalBatteryTimeCounter(engine, notification);
}

void EngineEventHandlers::appDidBecomeActive(ControlEngine& engine, const Notification& notification)
{
    activity_.appDidBecomeActive(engine, notification);
}

void EngineEventHandlers::systemWillSleep(ControlEngine& engine, const Notification& notification)
{
    sleepWake_.systemWillSleep(engine, notification);
}

void EngineEventHandlers::systemDidWakeFromSleep(ControlEngine& engine, const Notification& notification)
{
    sleepWake_.systemDidWakeFromSleep(engine, notification);
}

// The one forward with a result. The answer is returned as it is, so the blocking rule stays in
// one place.
bool EngineEventHandlers::shouldBlockChargeActionForManualSwitch(ControlEngine& engine)
{
    return manualSwitch_.shouldBlockChargeActionForManualSwitch(engine);
}

void EngineEventHandlers::registerManualSwitchObservers(ControlEngine& engine)
{
    manualSwitch_.registerManualSwitchObservers(engine);
}

// Must reach the same object that registered the observers, as its state is what the teardown
// resets.
void EngineEventHandlers::resetManualSwitchStateForTeardown(ControlEngine& engine)
{
    manualSwitch_.resetManualSwitchStateForTeardown(engine);
}

} // namespace voltaro
