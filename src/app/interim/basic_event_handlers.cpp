/*
 * Turns engine notifications into charge action passes, each tagged with the origin that caused
 * it. Some handlers run the pass at once; a new level and a reconnection queue it on the main
 * queue instead. Connecting also sets up the battery check timer that disconnecting stops, so
 * those two handlers must stay paired.
 */
#include "app/interim/basic_event_handlers.h"

#include "common/global_voltaro_state.h"
#include "common/voltaro_logger.h"
#include "engine/core/control_engine.h"
#include "engine/decision/charge_action_context.h"
#include "engine/decision/charge_action_origin.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"

namespace voltaro {

namespace {

void runChargeAction(ControlEngine& engine, ChargeActionOrigin origin)
{
    engine.executeChargeAction(origin, ChargeActionContext::defaultContext());
}

// The pass runs on a later turn and only while the engine is still there.
void queueChargeAction(ControlEngine& engine, ChargeActionOrigin origin, double delay)
{
    // The engine must be owned by a shared_ptr: otherwise this pointer is empty and the queued
    // pass silently does nothing.
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    MainQueue::after(delay, [weak, origin]() {
        if (auto engine = weak.lock())
            runChargeAction(*engine, origin);
    });
}

} // namespace

void BasicEventHandlers::takeChargeActionWrapper(ControlEngine& engine, const Notification& notification)
{
    const auto text = notification.userInfo.get<QString>(QStringLiteral("origin"));
    // Missing text and unrecognised text both fall back to the wrapper's own origin, so the
    // request still runs.
    const auto origin = text ? chargeActionOriginFromText(*text) : std::nullopt;
    runChargeAction(engine, origin.value_or(ChargeActionOrigin::notificationWrapper));
}

void BasicEventHandlers::batteryStateDidChange(ControlEngine& engine, const Notification&)
{
    // The change is dropped, not postponed: nothing here runs a pass for it once the flag clears.
    if (engine.ignoreInitialBatteryStateChanges) {
        VoltaroLogger::debug(
            QStringLiteral("Ignoring battery state change during the initial grace period"), LogCategory::control);
        return;
    }
    runChargeAction(engine, ChargeActionOrigin::batteryStateChange);
}

void BasicEventHandlers::batteryLevelDidChange(ControlEngine& engine, const Notification& notification)
{
    const auto level = notification.userInfo.get<int>(QStringLiteral("level"));
    // 0 and 100 are accepted; -1, 101 or a missing level queues nothing.
    if (!level || *level < 0 || *level > 100)
        return;
    queueChargeAction(engine, ChargeActionOrigin::batteryLevelChange, kLevelChangeDelay);
}

void BasicEventHandlers::batteryTempDidChange(ControlEngine& engine, const Notification&)
{
    runChargeAction(engine, ChargeActionOrigin::batteryTempChange);
}

void BasicEventHandlers::handlePeripheralConnected(ControlEngine& engine, const Notification&)
{
    if (engine.silentReconnectionStartTime) {
        const double elapsed = Clock::now().timeIntervalSince(*engine.silentReconnectionStartTime);
        VoltaroLogger::important(formatC("✅ Silent reconnection succeeded after %.1fs", elapsed), LogCategory::control);
        // Cleared once measured, so a later connection does not report a time counted from this
        // old start.
        engine.silentReconnectionStartTime.reset();
    }
    engine.sendInitialRequests();
    engine.setupBatteryCheckTimer(true);
    // The requests go out in this turn and the decision follows 0.1 s later, on a later turn.
    queueChargeAction(engine, ChargeActionOrigin::bleReconnection, kLevelChangeDelay);
}

void BasicEventHandlers::peripheralDisconnected(ControlEngine& engine, const Notification&)
{
    engine.stopBatteryCheckTimer();
}

void BasicEventHandlers::handleManualChargeLimitSet(ControlEngine& engine, const Notification&)
{
    runChargeAction(engine, ChargeActionOrigin::manualChargeLimitSetNotification);
}

bool BasicEventHandlers::shouldBlockChargeActionForManualSwitch(ControlEngine&)
{
    // The engine argument is ignored: the switch state is shared, so every engine gets the same
    // answer.
    return GlobalVoltaroState::shared().manualSwitchModeEnabled.get();
}

} // namespace voltaro
