#include "engine/events/sleep_wake_handlers.h"

#include "common/charge_path_memory.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/events/app_activity_handlers.h"
#include "engine/events/event_support.h"
#include "engine/events/plug_event_handlers.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_scheduler.h"
#include "engine/services/silent_reconnection.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/format/json.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;
constexpr auto kBle = LogCategory::ble;

// Records the sleep's start, from which the wake learns the sleep drain, and arms the dongle's plan
// for the sleep. Both go to the USB-PD dongles whatever their firmware: the drain learned from them
// is what sizes the off-window, and nothing else holds the limit while the laptop sleeps. Tells
// whether the plan switches the output off for a while.
bool sendSleepChargePlan(ControlEngine& engine)
{
    events::refreshBatteryCache(engine);
    // A shutdown has no wake to learn the drain from.
    if (!EngineProcessState::shared().shutdownPending)
        UserDefaults::standard().set(SleepWakeHandlers::kSleepStartKey,
            DefaultsValue::Array {
                Clock::now().timeIntervalSince1970(), static_cast<double>(engine.batteryEngine->cachedBatteryLevel())});
    const SettingsStruct* record = events::selectedRecord(engine);
    if (!record || !takesTimerPlans(record->deviceType) || !engine.ble->hasMessageSender())
        return false;
    engine.resetLaptopActiveFailsafe();
    const QStringList plan = engine.armSleepPlan();
    if (plan.isEmpty())
        return false;
    engine.lastSocForPWMTTMON = -1;
    return plan.last() == QLatin1String("AT+PWMT2");
}

void learnSleepDrain(ControlEngine& engine)
{
    auto& defaults = UserDefaults::standard();
    const auto stored = defaults.arrayForKey(SleepWakeHandlers::kSleepStartKey);
    if (!stored || stored->size() != 2)
        return;
    const double* start = (*stored)[0].as<double>();
    const double* level = (*stored)[1].as<double>();
    if (!start || !level)
        return;
    defaults.removeObject(SleepWakeHandlers::kSleepStartKey);
    const double hours = (Clock::now().timeIntervalSince1970() - *start) / 3600.0;
    events::refreshBatteryCache(engine);
    if (!(hours >= 1.0 / 3.0))
        return;
    const double drop = *level - static_cast<double>(engine.batteryEngine->cachedBatteryLevel());
    if (!(drop >= 1.0))
        return;
    const double rate = std::clamp(drop / hours, 0.3, 10.0);
    const double old = defaults.doubleForKey(SleepWakeHandlers::kSleepDrainKey);
    const double learnt = old > 0 ? 0.3 * rate + 0.7 * old : rate;
    defaults.set(SleepWakeHandlers::kSleepDrainKey, learnt);
    VoltaroLogger::important(
        formatC("Sleep: battery fell %.0f%% in %.1f h; sleep drain now %.2f%%/h", drop, hours, learnt), kControl);
}

void handleWakeReconnectionTimeout(ControlEngine& engine)
{
    VoltaroLogger::important(
        QStringLiteral("🚨 Wake reconnection failed/timeout - stopping ControlEngine and initiating fresh scan"),
        kControl);
    engine.ble->setIntentionalDisconnect(true);
    if (engine.ble->hasPeripheral() && engine.ble->hasCentralManager())
        engine.ble->cancelPeripheralConnection();
    resetAllVariables(engine, true);
    NotificationCenter::shared().post(Notifications::controlEngineStopped);
    VoltaroLogger::important(
        QStringLiteral("ControlEngine stopped after wake failure - MainEngineService will start scanning"), kControl);
}

void startWakeReconnection(ControlEngine& engine, const QUuid& peripheral)
{
    VoltaroLogger::important(QStringLiteral("🔄 Attempting silent reconnection with 5-second timeout after wake"), kBle);
    if (const auto& manager = engine.silentReconnectionManager) {
        // Breaking the stale link may already have started a run without the wake's budget; a
        // running one would refuse the capped start, so it is replaced.
        if (manager->isSilentReconnecting())
            manager->stopSilentReconnection();
        manager->startSilentReconnection(SleepWakeHandlers::kWakeReconnectTimeout);
        return;
    }
    VoltaroLogger::important(
        QStringLiteral("No SilentReconnectionManager available - attempting direct reconnection"), kBle);
    engine.ble->connectPeripheral(peripheral);
    // Not kept in a field: nothing cancels this check but the engine's end.
    (void)events::weakTimer(engine, SleepWakeHandlers::kWakeReconnectTimeout, [](ControlEngine& alive) {
        const auto lastRx = alive.ble->lastRxAt();
        const bool fresh = lastRx && Clock::now().timeIntervalSince(*lastRx) < 5.5;
        if (alive.ble->isPeripheralConnected() && fresh) {
            VoltaroLogger::important(QStringLiteral("✅ Wake reconnection succeeded within 5s"), kBle);
            performComprehensiveStateRefresh(alive);
            return;
        }
        VoltaroLogger::important(QStringLiteral("🚨 Wake reconnection TIMEOUT after 5s - handing off to scanner"), kBle);
        handleWakeReconnectionTimeout(alive);
    });
}

} // namespace

void SleepWakeHandlers::systemWillSleep(ControlEngine& engine, const Notification&)
{
    consoleLine(QStringLiteral("ControlEngine: System will sleep - preparing the dongle"));
    const bool connected = engine.ble->isPeripheralConnected();
    const QString name = engine.ble->peripheralName().value_or(QStringLiteral("Unknown Device"));
    consoleLine("ControlEngine: System sleep - BLE connected: " + events::boolWord(connected) + ", device: " + name);
    if (!connected)
        return;
    const bool planCuts = sendSleepChargePlan(engine);
    // The link rarely outlasts the sleep, and after the wake the laptop sees no power from a dongle
    // our timer keeps off: only a remembered cut brings supervision back (and with it the charge at
    // the allowed drop). A cut whose check a fault cut short was never remembered, so the off-window
    // set here is.
    if (planCuts) {
        std::optional<QString> device;
        if (engine.lastConnectedPeripheralUUID)
            device = engine.lastConnectedPeripheralUUID->toString(QUuid::WithoutBraces).toUpper();
        ChargePathMemory::recordCut(device);
    }
}

void SleepWakeHandlers::systemDidWakeFromSleep(ControlEngine& engine, const Notification&)
{
    VoltaroLogger::important(
        QStringLiteral("☀️ System woke from sleep (logind) - initiating aggressive stale connection cleanup"),
        kControl);
    learnSleepDrain(engine);
    engine.endSleepPlan();
    engine.isInDeepSleepRecovery = true;
    stampAppActive(engine);
    if (!engine.controlEngineRunning.get()) {
        VoltaroLogger::important(
            QStringLiteral("System wake - ControlEngine not running, delegating to MainEngineService"), kControl);
        engine.isInDeepSleepRecovery = false;
        return;
    }
    engine.restoreLastConnectedPeripheralUUID(QStringLiteral("systemDidWakeFromSleep"));

    if (const auto peripheral = engine.ble->peripheralIdentifier()) {
        VoltaroLogger::important("🚨 System wake - Breaking stale connection: peripheralState="
                + engine.ble->peripheralStateName() + ", lastKnownUUID=" + json::uuidString(*peripheral),
            kBle);
        engine.ble->setBLEConnected(false);
        engine.ble->clearLastRxAt();
        if (engine.ble->isPeripheralConnectingOrConnected()) {
            VoltaroLogger::important(QStringLiteral("🔌 Force disconnecting stale peripheral after wake"), kBle);
            if (engine.ble->hasCentralManager())
                engine.ble->cancelPeripheralConnection();
        }
        events::invalidate(engine.voltageMonitoringTimer);
        engine.isVoltageMonitoringActive = false;
        const QUuid captured = *peripheral;
        events::afterWeak(
            engine, kWakeReconnectDelay, [captured](ControlEngine& alive) { startWakeReconnection(alive, captured); });
    } else {
        VoltaroLogger::important(
            QStringLiteral("System wake - no peripheral reference, handing off to MainEngineService for scanning"),
            kControl);
        handleWakeReconnectionTimeout(engine);
    }
    events::afterWeak(engine, kRecoveryWindow, [](ControlEngine& alive) {
        alive.isInDeepSleepRecovery = false;
        VoltaroLogger::important(
            QStringLiteral("Deep sleep recovery completed - voltage failsafe monitoring re-enabled"), kControl);
    });
}

} // namespace voltaro
