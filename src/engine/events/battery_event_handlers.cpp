/*
 * Turns battery and window notifications into engine work. A new level is read through a
 * short-lived cache, checked for range, fed to the PD fallback recovery, shown on the labels and,
 * after a short delay, put to the charge decision. A temperature change goes straight to that
 * decision, while going into the background only touches the battery timer. The notifications'
 * contents are not read here; the level comes from the engine's battery cache.
 */
#include "engine/events/battery_event_handlers.h"

#include "common/global_helpers.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/control_engine.h"
#include "engine/decision/charge_action_context.h"
#include "engine/decision/charge_action_origin.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"

namespace voltaro {

namespace {

constexpr double kCacheMaxAge = 0.5;
const QString kBatteryLevelDidChange = QStringLiteral("batteryLevelDidChange");

int freshLevel(ControlEngine& engine)
{
    // A reading 0.3 s old is reused and one 0.5 s old is read again, so a handler and the label
    // update it calls normally share one reading.
    if (engine.batteryEngine->cacheAge() >= kCacheMaxAge)
        engine.batteryEngine->updateCachedValues();
    return engine.batteryEngine->cachedBatteryLevel();
}

} // namespace

void updateBatteryLabels(ControlEngine& engine)
{
    updateControlLabel(QStringLiteral("lblTempState"), QStringLiteral("unavailable"));
    updateControlLabel(QStringLiteral("lblCurrentSoC"), QString::number(freshLevel(engine)) + QLatin1Char('%'));
    NotificationCenter::shared().post(Notifications::refreshExternalChargingChart);
}

void BatteryEventHandlers::batteryLevelDidChange(ControlEngine& engine, const Notification&)
{
    const int level = freshLevel(engine);
    // A reading such as -1 or 101 ends the handler here, before the recovery check, the labels and
    // the decision can act on it.
    if (level < 0 || level > 100) {
        VoltaroLogger::debug(
            QStringLiteral("Ignoring batteryLevelDidChange due to invalid SoC: %1").arg(level), LogCategory::battery);
        return;
    }
    // The settings are indexed only once the selection is known to be valid; without a valid one,
    // a drop of 1 is used.
    const int allowedDrop = engine.hasValidSelectedDevice()
        ? static_cast<int>(SettingsStore::shared()
                               .settings()[static_cast<std::size_t>(engine.currentSelectedDevice)]
                               .allowedChargeDrop)
        : 1;
    engine.evaluatePdfallbackRecovery(
        level, engine.getActiveLimit(), allowedDrop, QStringLiteral("batteryLevelDidChangeNotification"));
    updateBatteryLabels(engine);
    NotificationCenter::shared().post(kBatteryLevelDidChange);

    // Holds the engine: the decision on a new level must not be lost to a teardown in between.
    MainQueue::after(kLevelDecisionDelay, [alive = engine.shared_from_this()]() {
        alive->executeChargeAction(ChargeActionOrigin::batteryLevelChange, ChargeActionContext::defaultContext());
    });
}

void BatteryEventHandlers::batteryTempDidChange(ControlEngine& engine, const Notification&)
{
    // Decides within the same call, unlike a level change, which waits for kLevelDecisionDelay.
    engine.executeChargeAction(ChargeActionOrigin::batteryTempChange, ChargeActionContext::defaultContext());
}

void BatteryEventHandlers::appDidEnterBackground(ControlEngine& engine, const Notification&)
{
    if (!engine.controlEngineRunning.get() || !engine.ble->isPeripheralConnected())
        return;
    engine.setupBatteryCheckTimer(true);
    consoleLine(QStringLiteral("ControlEngine: Switched to background ping interval"));
}

} // namespace voltaro
