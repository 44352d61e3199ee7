/*
 * Passes system events and manual switch requests to the SystemEventHandlers of the current
 * AppContext, looked up anew for each call, with this engine and the notification as received. Two
 * events do work of their own before the handlers see them: a connection first informs the silent
 * reconnection manager, and a disconnection first reports on the sleep plan. The disconnection is
 * also the one event that accepts that no handlers are registered; the others need them in place.
 */
#include "engine/core/control_engine.h"

#include "engine/services/silent_reconnection.h"
#include "engine/services/system_event_handlers.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

// The system event and manual switch operations of the engine, answered by the registered
// SystemEventHandlers.

SystemEventHandlers& ControlEngine::systemEventHandlers()
{
    // For calls made while the handlers are sure to exist. A path that can run after they are gone
    // has to use `find` and test the pointer, as `peripheralDisconnected` does.
    return AppContext::current().require<SystemEventHandlers>();
}

void ControlEngine::takeChargeActionWrapper(const Notification& notification)
{
    systemEventHandlers().takeChargeActionWrapper(*this, notification);
}

void ControlEngine::batteryStateDidChange(const Notification& notification)
{
    systemEventHandlers().batteryStateDidChange(*this, notification);
}

void ControlEngine::batteryLevelDidChange(const Notification& notification)
{
    systemEventHandlers().batteryLevelDidChange(*this, notification);
}

void ControlEngine::batteryTempDidChange(const Notification& notification)
{
    systemEventHandlers().batteryTempDidChange(*this, notification);
}

// The manager is told before the handlers run, so they already work with a reconnection window
// that knows the dongle is back. An engine without a manager goes straight to the handlers.
void ControlEngine::handlePeripheralConnected(const Notification& notification)
{
    // A dongle that comes back late in a quiet reconnection's window must not end in a time-out.
    if (silentReconnectionManager)
        silentReconnectionManager->dongleConnected();
    systemEventHandlers().handlePeripheralConnected(*this, notification);
}

void ControlEngine::peripheralDisconnected(const Notification& notification)
{
    // Stands ahead of the handler lookup, so it also runs when the handlers are gone, and before
    // they can change the engine's state in answer to the lost link.
    sayWhatTheDongleTookOfTheSleepPlan(*this);
    // A link dropped while the application is being taken down can reach an engine whose handlers
    // are already gone: there is nothing left to do for it then.
    if (auto* handlers = AppContext::current().find<SystemEventHandlers>())
        handlers->peripheralDisconnected(*this, notification);
}

void ControlEngine::handleScannerSuccessfulConnection(const Notification& notification)
{
    systemEventHandlers().handleScannerSuccessfulConnection(*this, notification);
}

void ControlEngine::handleUserRequestedDisconnection(const Notification& notification)
{
    systemEventHandlers().handleUserRequestedDisconnection(*this, notification);
}

void ControlEngine::handleManualChargeLimitSet(const Notification& notification)
{
    systemEventHandlers().handleManualChargeLimitSet(*this, notification);
}

void ControlEngine::handleHardwareModeChanged(const Notification& notification)
{
    systemEventHandlers().handleHardwareModeChanged(*this, notification);
}

void ControlEngine::handleBufferedDischargeModeChanged(const Notification& notification)
{
    systemEventHandlers().handleBufferedDischargeModeChanged(*this, notification);
}

void ControlEngine::handleCarModeChanged(const Notification& notification)
{
    systemEventHandlers().handleCarModeChanged(*this, notification);
}

void ControlEngine::handleCarHostConnectionChanged(const Notification& notification)
{
    systemEventHandlers().handleCarHostConnectionChanged(*this, notification);
}

void ControlEngine::handlePdSupplyStatusChanged(const Notification& notification)
{
    systemEventHandlers().handlePdSupplyStatusChanged(*this, notification);
}

void ControlEngine::appWillEnterForeground(const Notification& notification)
{
    systemEventHandlers().appWillEnterForeground(*this, notification);
}

void ControlEngine::appDidEnterBackground(const Notification& notification)
{
    systemEventHandlers().appDidEnterBackground(*this, notification);
}

void ControlEngine::startExternalBatteryTimeCounter(const Notification& notification)
{
    systemEventHandlers().startExternalBatteryTimeCounter(*this, notification);
}

void ControlEngine::appDidBecomeActive(const Notification& notification)
{
    systemEventHandlers().appDidBecomeActive(*this, notification);
}

void ControlEngine::systemWillSleep(const Notification& notification)
{
    systemEventHandlers().systemWillSleep(*this, notification);
}

void ControlEngine::systemDidWakeFromSleep(const Notification& notification)
{
    systemEventHandlers().systemDidWakeFromSleep(*this, notification);
}

bool ControlEngine::shouldBlockChargeActionForManualSwitch()
{
    return systemEventHandlers().shouldBlockChargeActionForManualSwitch(*this);
}

void ControlEngine::registerManualSwitchObservers()
{
    systemEventHandlers().registerManualSwitchObservers(*this);
}

// Goes through the required lookup, so a teardown must call this while the handlers are still
// registered.
void ControlEngine::resetManualSwitchStateForTeardown()
{
    systemEventHandlers().resetManualSwitchStateForTeardown(*this);
}

} // namespace voltaro
