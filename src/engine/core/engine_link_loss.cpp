#include "engine/core/control_engine.h"

#include "common/global_helpers.h"
#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/services/ble_heartbeat_control.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "platform/format/json.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;

const QString kChargingRetryTriggered = QStringLiteral("ChargingRetryTriggered");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// None and the all-zero identifier both name no dongle.
bool namesDevice(const std::optional<QUuid>& uuid)
{
    return uuid && !uuid->isNull();
}

void invalidate(std::shared_ptr<Timer>& timer)
{
    if (timer)
        timer->invalidate();
    timer.reset();
}

} // namespace

void ControlEngine::setupChargingRetryTimer()
{
    if (chargingRetryTimer)
        chargingRetryTimer->invalidate();
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    chargingRetryTimer = Timer::scheduled(chargingRetryInterval, true, [weak](Timer& timer) {
        auto engine = weak.lock();
        if (!engine) {
            timer.invalidate();
            return;
        }
        engine->handleChargingRetryCheck();
    });
}

void ControlEngine::handleChargingRetryCheck()
{
    const bool charging = batteryEngine->isCharging();
    const bool running = controlEngineRunning.get();
    const bool connected = ble->isPeripheralConnected();
    VoltaroLogger::debug(
        QStringLiteral("Charging retry check - isCharging: %1, controlEngineActive: %2, bleConnected: %3")
            .arg(boolText(charging), boolText(running), boolText(connected)),
        kControl);
    if (!charging) {
        VoltaroLogger::debug(QStringLiteral("Device no longer charging - stopping retry timer"), kControl);
        invalidate(chargingRetryTimer);
    } else if (running) {
        VoltaroLogger::debug(QStringLiteral("ControlEngine is now active - stopping retry timer"), kControl);
        invalidate(chargingRetryTimer);
    } else if (connected) {
        VoltaroLogger::debug(QStringLiteral("BLE is connected - stopping retry timer"), kControl);
        invalidate(chargingRetryTimer);
    } else {
        VoltaroLogger::important(QStringLiteral("Device still charging but not connected - retrying scan"), kControl);
        retryScanning();
    }
}

void ControlEngine::retryScanning()
{
    auto& center = NotificationCenter::shared();
    center.post(Notifications::controlEngineStopped);
    center.post(kChargingRetryTriggered, UserInfo {{QStringLiteral("reason"), QStringLiteral("charging_retry_timer")}});
    VoltaroLogger::important(
        QStringLiteral("Triggered retry scanning - posted controlEngineStopped notification"), kControl);
}

void ControlEngine::stopAndNotifyScanner(bool forceDisconnect)
{
    cancelDesktopPDRamp(true);
    resetDesktopChargingCardState(true);
    VoltaroLogger::important(QStringLiteral("stopAndNotifyScanner called (forceDisconnect=%1) – posting "
                                            ".controlEngineStopped and deactivating observers")
                                 .arg(boolText(forceDisconnect)),
        kControl);
    controlEngineRunning = false;

    AppContext::current().require<BleHeartbeatControl>().stopBLEHeartbeatTimer();
    stopBatteryCheckTimer();
    invalidate(sliderMovedTimer);
    invalidate(plugEventPersistenceTimer);
    invalidate(unplugEventPersistenceTimer);
    invalidate(unplugVerificationTimer);
    invalidate(voltageMonitoringTimer);
    invalidate(voltageReconnectTimeoutTimer);
    invalidate(hardwareModeStateChangeTimer);
    invalidate(takeChargeActionTimeout);
    invalidate(liveEstimationTimer);
    stopZeroWattsWhileChargingMonitoring();
    resetManualSwitchStateForTeardown();

    if (forceDisconnect) {
        VoltaroLogger::important(QStringLiteral("Forcing BLE disconnection"), kControl);
        if (ble->hasPeripheral() && ble->hasCentralManager())
            ble->cancelPeripheralConnection();
        ble->setBLEConnected(false);
    }

    VoltaroLogger::essential(QStringLiteral("🚨 ControlEngine: Posting .controlEngineStopped notification"), kControl);
    NotificationCenter::shared().post(Notifications::controlEngineStopped);
    VoltaroLogger::essential(QStringLiteral("🚨 ControlEngine: .controlEngineStopped notification posted"), kControl);
}

void ControlEngine::restoreLastConnectedPeripheralUUID(const QString& context)
{
    if (!hasValidSelectedDevice() || lastConnectedPeripheralUUID)
        return;
    const auto& device = SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)];
    if (namesDevice(device.lastConnectedDeviceUUID)) {
        lastConnectedPeripheralUUID = device.lastConnectedDeviceUUID;
        consoleLine(QStringLiteral("ControlEngine: [%1] Restored lastConnectedPeripheralUUID from settings: %2")
                        .arg(context, json::uuidString(*lastConnectedPeripheralUUID)));
        return;
    }
    if (namesDevice(device.deviceAddress)) {
        lastConnectedPeripheralUUID = device.deviceAddress;
        consoleLine(QStringLiteral("ControlEngine: [%1] Restored lastConnectedPeripheralUUID from deviceAddress "
                                   "(fallback): %2")
                        .arg(context, json::uuidString(*lastConnectedPeripheralUUID)));
    }
}

void ControlEngine::handleBluetoothPoweredOn()
{
    const Date now = Clock::now();
    const double elapsed = now.timeIntervalSince(lastBluetoothPoweredOnTime);
    if (bluetoothReconnectionDebounceInterval > elapsed) {
        VoltaroLogger::important(
            formatC("handleBluetoothPoweredOn – debouncing (last attempt %.1fs ago)", elapsed), kControl);
        return;
    }
    lastBluetoothPoweredOnTime = now;
    VoltaroLogger::important(
        QStringLiteral("handleBluetoothPoweredOn – attempting intelligent reconnection"), kControl);

    const bool hasIdentifier = lastConnectedPeripheralUUID.has_value();
    const bool running = controlEngineRunning.get();
    const QString uuid = hasIdentifier ? json::uuidString(*lastConnectedPeripheralUUID) : QStringLiteral("nil");
    VoltaroLogger::important(QStringLiteral("handleBluetoothPoweredOn – UUID status: %1, controlEngineRunning: %2")
                                 .arg(uuid, boolText(running)),
        kControl);
    if (hasIdentifier && running) {
        VoltaroLogger::important(
            QStringLiteral("handleBluetoothPoweredOn – attempting silent reconnection to last known device: ") + uuid,
            kControl);
        attemptSilentReconnection();
        return;
    }
    VoltaroLogger::important(
        QStringLiteral("handleBluetoothPoweredOn – handing off to ScannerEngine (reason: %1)")
            .arg(hasIdentifier ? QStringLiteral("engine not running") : QStringLiteral("no last device UUID")),
        kControl);
    NotificationCenter::shared().post(Notifications::controlEngineStopped);
}

void ControlEngine::attemptSilentReconnection()
{
    if (!lastConnectedPeripheralUUID || KnownDevices::shared().isForgotten(*lastConnectedPeripheralUUID)) {
        VoltaroLogger::important(QStringLiteral("attemptSilentReconnection – no last known device UUID"), kControl);
        silentReconnectionStartTime.reset();
        NotificationCenter::shared().post(Notifications::controlEngineStopped);
        return;
    }
    const QUuid target = *lastConnectedPeripheralUUID;
    VoltaroLogger::important(
        QStringLiteral("attemptSilentReconnection – trying to reconnect to ") + json::uuidString(target), kControl);
    const Date started = Clock::now();
    silentReconnectionStartTime = started;

    const auto known
        = ble->hasCentralManager() ? ble->retrievePeripherals(target) : std::vector<EngineBleLink::KnownPeripheral> {};
    if (known.empty()) {
        VoltaroLogger::important(
            QStringLiteral("attemptSilentReconnection – known peripheral not found, handing off to scanner"), kControl);
        silentReconnectionStartTime.reset();
        NotificationCenter::shared().post(Notifications::controlEngineStopped);
        return;
    }
    VoltaroLogger::important(QStringLiteral("attemptSilentReconnection – found known peripheral: ")
            + known.front().name.value_or(QStringLiteral("Unknown")),
        kControl);
    if (ble->hasCentralManager())
        ble->connectPeripheral(known.front().identifier);

    std::weak_ptr<ControlEngine> weak = weak_from_this();
    MainQueue::after(kSilentReconnectionWatchdogDelay, [weak, started]() {
        auto engine = weak.lock();
        if (!engine || engine->silentReconnectionStartTime != started)
            return;
        const double elapsed = Clock::now().timeIntervalSince(started);
        if (elapsed >= engine->maxSilentReconnectionDuration) {
            VoltaroLogger::essential(
                QStringLiteral("🚨 Silent reconnection TIMEOUT after %1s - forcing handoff to scanner")
                    .arg(swiftDescription(elapsed)),
                kControl);
            engine->silentReconnectionStartTime.reset();
            NotificationCenter::shared().post(Notifications::controlEngineStopped);
            return;
        }
        if (engine->ble->isPeripheralConnected())
            return;
        VoltaroLogger::important(
            QStringLiteral("attemptSilentReconnection – silent reconnection timed out, handing off to scanner"),
            kControl);
        engine->silentReconnectionStartTime.reset();
        NotificationCenter::shared().post(Notifications::controlEngineStopped);
    });
}

// ---- The silent reconnection's delegate operations ----

void ControlEngine::silentReconnectionSucceeded()
{
    consoleLine(QStringLiteral("ControlEngine: Silent reconnection succeeded - resuming normal operation"));
    // The link handler leaves a silent reconnection's return to this path, so this is where a
    // protected dongle gets its PIN on the new link; the PIN reply then sends the initial requests.
    // Only the dongle the PIN was stored for gets it.
    const auto& settings = SettingsStore::shared().settings();
    const auto pin = hasValidSelectedDevice()
        ? settings[static_cast<std::size_t>(currentSelectedDevice)].pinFor(ble->peripheralIdentifier())
        : std::nullopt;
    if (pin) {
        consoleLine(QStringLiteral("ControlEngine: Saved PIN found - starting authentication"));
        if (ble->hasMessageSender())
            ble->enqueueMessage(QStringLiteral("AT+PINC") + *pin, true);
        awaitingPinResponse = true;
    } else {
        sendInitialRequests();
    }
    setupBatteryCheckTimer(true);
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    MainQueue::after(2.0, [weak]() {
        auto engine = weak.lock();
        if (!engine)
            return;
        engine->takeChargeAction(ChargeActionOrigin::silentReconnectionSuccess);
        // A reconnection forced by a failed power outcome looks at the power again once the
        // dongle has settled.
        if (engine->voltageReconnectInProgress)
            MainQueue::after(4.0, [weak]() {
                if (auto later = weak.lock())
                    later->handleVoltageReconnectionResult();
            });
    });
}

void ControlEngine::silentReconnectionFailed()
{
    consoleLine(QStringLiteral("ControlEngine: Silent reconnection failed - falling back to full scan"));
    if (voltageReconnectInProgress) {
        consoleLine(
            QStringLiteral("ControlEngine: Voltage-recovery reconnection failed - proceeding to voltage safe mode"));
        voltageReconnectInProgress = false;
        enterVoltageSafeMode();
    }
    updateControlLabel(QStringLiteral("bleName"), QStringLiteral("Disconnected"));
    stopAndNotifyScanner(false);
}

} // namespace voltaro
