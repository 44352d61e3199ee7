/*
 * Brings the engine back in step when the app returns to the foreground, above all after the
 * machine has slept. The foreground handler measures the sleep since the last stamp, opens a
 * recovery window if it was long enough, and then either refreshes over the live link or starts a
 * scan. Recovery runs in delayed stages: a status request, a full state refresh, then a charge
 * decision. The handler for becoming active only probes the link and updates labels; it never
 * drops the connection. Both handlers move the stamp that the next sleep measurement starts from.
 */
#include "engine/events/app_activity_handlers.h"

#include "common/global_helpers.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/events/battery_event_handlers.h"
#include "engine/events/event_support.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/engine_scheduler.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"

#include <cmath>

namespace voltaro {

using events::boolWord;

namespace {

constexpr auto kControl = LogCategory::control;

// The boot clock runs on during suspend and the uptime clock does not, so the difference is the
// total time asleep since boot. With 10000 s on the first and 9400 s on the second, the machine
// has slept 600 s. One value means little alone; callers subtract an earlier one.
double suspendedSecondsSoFar()
{
    return Clock::boottime() - Clock::uptime();
}

// False when nothing has ever been received, as well as when the last data is too old.
bool recentlyReceived(const ControlEngine& engine)
{
    const auto lastRx = engine.ble->lastRxAt();
    return lastRx && Clock::now().timeIntervalSince(*lastRx) < AppActivityHandlers::kRecentReceiveWindow;
}

// Recovery has no other end in these handlers, so each path that sets isInDeepSleepRecovery must
// also call this. Otherwise the voltage failsafe would stay off.
void endRecoveryLater(ControlEngine& engine, const QString& line)
{
    events::afterWeak(engine, AppActivityHandlers::kRecoveryWindow, [line](ControlEngine& alive) {
        alive.isInDeepSleepRecovery = false;
        consoleLine(line);
    });
}

void runPostRefreshDecision(ControlEngine& engine)
{
    const ChargingSnapshot snapshot = engine.makeChargingSnapshot();
    // The wanted state is worked out first because the two outcomes need a different order. A
    // pause can go straight to the charge action, while charging needs the power mode applied
    // again beforehand.
    const bool chargingWanted = engine.determineDesiredChargingState(snapshot) == PowerState::charging;
    events::logEvent(
        QStringLiteral("deep_sleep_recovery_completed"), {{QStringLiteral("charging_wanted"), chargingWanted}});
    if (!chargingWanted) {
        events::runChargeAction(engine, ChargeActionOrigin::deepSleepRecoveryRefresh);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Deep sleep recovery - charging is wanted, forcing power mode "
                               "reapplication"));
    // Forced, as the dongle may no longer be in the mode the engine remembers from before the
    // sleep. The charge action follows after a delay, so that it comes after these commands.
    CommandLayerServices::shared().applyStoredPowerMode(engine, true);
    events::afterWeak(engine, AppActivityHandlers::kChargingWantedDecisionDelay,
        [](ControlEngine& alive) { events::runChargeAction(alive, ChargeActionOrigin::deepSleepRecoveryCharging); });
}

void startDeepSleepRecovery(ControlEngine& engine)
{
    // Must come before the cached reads below, which would otherwise return values from before the
    // sleep.
    events::refreshBatteryCache(engine);
    const bool charging = engine.batteryEngine->cachedIsCharging();
    const int level = engine.batteryEngine->cachedBatteryLevel();
    events::logEvent(QStringLiteral("deep_sleep_recovery_started"),
        {{QStringLiteral("battery_state"), charging}, {QStringLiteral("battery_level"), std::int64_t {level}}});
    consoleLine(
        QStringLiteral("ControlEngine: Deep sleep recovery started - disabling voltage failsafe for 30 seconds"));
    engine.isInDeepSleepRecovery = true;
    // Counts and levels from before the sleep are dropped so that the first new readings are not
    // judged against them. The charging state is set from the fresh cache instead.
    engine.spuriousPowerReadingCount = 0;
    engine.lastKnownBatteryLevel.reset();
    engine.lastKnownChargingState = charging;
    engine.ble->sendMessage(QStringLiteral("AT+STAT"), QStringLiteral("deepSleepRecovery_test"));
    // The refresh is delayed so that the status request above goes out first.
    events::afterWeak(engine, AppActivityHandlers::kRefreshDelay,
        [](ControlEngine& alive) { performComprehensiveStateRefresh(alive); });
    endRecoveryLater(engine,
        QStringLiteral("ControlEngine: Deep sleep recovery completed - voltage failsafe monitoring "
                       "re-enabled"));
}

} // namespace

// Stores the wall time and the suspended total together. The total is the baseline for deep sleep
// detection, so calling this discards any sleep not yet measured.
void stampAppActive(ControlEngine& engine)
{
    engine.lastAppActiveTime = Clock::now();
    engine.lastAppActiveSuspendedSeconds = suspendedSecondsSoFar();
}

void performComprehensiveStateRefresh(ControlEngine& engine)
{
    engine.sendInitialRequests();
    // After a failed PDMO2 session the fallback flag is set. Clearing it together with the last
    // applied mode lets the decision scheduled below try PDMO2 again, so both must be cleared
    // before that decision runs.
    if (engine.pdmo2SessionFailedFallback) {
        consoleLine(
            QStringLiteral("ControlEngine: Deep sleep recovery - clearing PD fallback flag to allow PDMO2 retry"));
        engine.pdmo2SessionFailedFallback = false;
        engine.lastAppliedPowerMode = std::nullopt;
    }
    engine.setupBatteryCheckTimer(true);
    events::afterWeak(engine, AppActivityHandlers::kPostRefreshDecisionDelay,
        [](ControlEngine& alive) { runPostRefreshDecision(alive); });
    if (const auto& scheduler = EngineProcessState::shared().activeChargingScheduler)
        scheduler->checkScheduler(false);
    updateBatteryLabels(engine);
    NotificationCenter::shared().post(Notifications::refreshExternalChargingChart);
    consoleLine(QStringLiteral("ControlEngine: Deep sleep recovery completed"));
}

void AppActivityHandlers::appWillEnterForeground(ControlEngine& engine, const Notification&)
{
    if (engine.silentReconnectionStartTime) {
        const double elapsed = Clock::now().timeIntervalSince(*engine.silentReconnectionStartTime);
        // Reaching the limit exactly already counts as a timeout. The start time is cleared before
        // the stop is posted, so the next foreground does not report the same attempt again, and
        // nothing further is done for this one.
        if (elapsed >= engine.maxSilentReconnectionDuration) {
            VoltaroLogger::essential("🚨 Silent reconnection TIMEOUT detected on foreground ("
                    + swiftDescription(elapsed) + "s elapsed) - forcing handoff to scanner",
                kControl);
            engine.silentReconnectionStartTime.reset();
            NotificationCenter::shared().post(Notifications::controlEngineStopped);
            return;
        }
    }
    // Only time the machine was suspended counts: on the desktop the process runs on while its
    // window is hidden, so a long-hidden window is no deep sleep.
    const double suspended
        = engine.lastAppActiveSuspendedSeconds ? suspendedSecondsSoFar() - *engine.lastAppActiveSuspendedSeconds : 0.0;
    // The gap must exceed the threshold, not just equal it. If the total was 100 s at the last
    // stamp and is 700 s now, the gap is 600 s. Without an earlier stamp the gap is 0, so the
    // first foreground never counts as deep sleep.
    const bool deepSleep = suspended > engine.deepSleepDetectionThreshold;
    if (deepSleep) {
        consoleLine(formatC("ControlEngine: ⏰ Detected potential deep sleep (inactive for %.0fs) - triggering "
                            "comprehensive recovery",
            suspended));
        // Set whether or not the dongle is connected, so a link that comes back through the scan
        // below can still fall inside the recovery window.
        engine.isInDeepSleepRecovery = true;
        engine.setupBatteryCheckTimer(true);
        engine.restoreLastConnectedPeripheralUUID(QStringLiteral("deepSleepDetected"));
        endRecoveryLater(engine,
            QStringLiteral("ControlEngine: Deep sleep recovery period ended - voltage failsafe "
                           "monitoring re-enabled"));
    }
    // Must stay after the gap has been computed, as it overwrites the baseline the gap is measured
    // from.
    stampAppActive(engine);
    engine.setupBatteryCheckTimer(true);

    // A live link is refreshed only after a deep sleep. After a plain return of the window, the
    // handler stops here without sending anything.
    if (engine.ble->isPeripheralConnected()) {
        consoleLine("ControlEngine: Verifying BLE connection on foreground - state: "
            + engine.ble->peripheralStateName() + ", recent data: " + boolWord(recentlyReceived(engine)));
        if (deepSleep)
            startDeepSleepRecovery(engine);
        else
            consoleLine(
                QStringLiteral("ControlEngine: desktop foreground without a sleep gap - skipping deep sleep recovery"));
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: App entered foreground, BLE not connected - initiating scan"));
    engine.handleBluetoothPoweredOn();
}

void AppActivityHandlers::appDidBecomeActive(ControlEngine& engine, const Notification&)
{
    // Stamped even when the engine is not running. This also resets the sleep baseline, so after a
    // wake the foreground handler has to run first to see the gap.
    stampAppActive(engine);
    if (!engine.controlEngineRunning.get() || !engine.ble->isPeripheralConnected()) {
        consoleLine(QStringLiteral("ControlEngine: appDidBecomeActive - ControlEngine not running or no connection"));
        return;
    }
    engine.ble->sendMessage(QStringLiteral("AT+STAT"), QStringLiteral("appDidBecomeActive_test"));
    // Readings from before the reply are kept as plain values, for comparison once the delay is
    // over.
    const double watts = engine.watts.get();
    const double volts = engine.volts.get();
    events::afterWeak(engine, kResponsivenessCheckDelay, [watts, volts](ControlEngine& alive) {
        // Any one sign is enough to call the link responsive. Steady power gives unchanged
        // readings on a healthy link, which is why recent data is checked too.
        const bool wattsChanged = alive.watts.get() != watts;
        const bool voltsChanged = alive.volts.get() != volts;
        const bool recent = recentlyReceived(alive);
        // A window coming back is no sign of a dead link: a slow answer (the radio busy) is left
        // to the link. A link the machine's sleep broke is the wake's to mend, and one that died
        // otherwise the stack reports as a disconnect.
        if (!wattsChanged && !voltsChanged && !recent) {
            consoleLine(
                QStringLiteral("ControlEngine: appDidBecomeActive - no data updates yet; the link is left as it is"));
            return;
        }
        consoleLine("ControlEngine: appDidBecomeActive - BLE connection responsive (watts: " + boolWord(wattsChanged)
            + ", volts: " + boolWord(voltsChanged) + ", recent: " + boolWord(recent) + ")");
        updateBatteryLabels(alive);
    });
}

} // namespace voltaro
