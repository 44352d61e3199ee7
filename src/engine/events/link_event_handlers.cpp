#include "engine/events/link_event_handlers.h"

#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/events/event_support.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/silent_reconnection.h"
#include "platform/format/json.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"

namespace voltaro {

using events::boolWord;

namespace {

constexpr auto kControl = LogCategory::control;
const QString kHardwareModeChanged = QStringLiteral("HardwareModeChanged");
const QString kHardwareModeAutoStatusUpdate = QStringLiteral("HardwareModeAutoStatusUpdate");

QString uuidOrNil(const std::optional<QUuid>& uuid)
{
    return uuid ? json::uuidString(*uuid) : QStringLiteral("nil");
}

void resetHandshakePendingLater()
{
    MainQueue::post([]() { GlobalVoltaroState::shared().engineHandshakePending = false; });
}

void reconnectSilentlyOrHandOff(ControlEngine& engine, bool intentional)
{
    const bool running = engine.controlEngineRunning.get();
    if (!intentional && running) {
        if (engine.silentReconnectionManager)
            engine.silentReconnectionManager->startSilentReconnection(std::nullopt);
        return;
    }
    QString line = QStringLiteral("ControlEngine: No silent reconnection needed.");
    line += intentional ? QStringLiteral(" Reason: Intentional disconnect.")
                        : QStringLiteral(" Reason: ControlEngine not running.");
    line += QStringLiteral(" Handing off to ScannerEngine immediately.");
    consoleLine(line);
    engine.stopAndNotifyScanner(false);
}

// A connect request made while the dongle is out of earshot can stay pending after it is back, and
// asking again for a pending link does nothing: left alone, the immediate reconnect would keep the
// dongle uncontrolled until something unrelated started over. If no link came of it in time, and no
// silent reconnection (which has its own time limit) took over, the scanner starts afresh.
void superviseImmediateReconnect(ControlEngine& engine)
{
    const auto generation = engine.ble->connectionGeneration();
    events::afterWeak(engine, ControlEngine::kSilentReconnectionWatchdogDelay, [generation](ControlEngine& alive) {
        const auto& manager = alive.silentReconnectionManager;
        if (!alive.controlEngineRunning.get() || alive.ble->isPeripheralConnected()
            || alive.ble->connectionGeneration() != generation || alive.silentReconnectionStartTime
            || (manager && manager->isSilentReconnecting()))
            return;
        VoltaroLogger::important(
            QStringLiteral("Immediate reconnect after PIO20 did not connect - handing off to the scanner"), kControl);
        alive.stopAndNotifyScanner(false);
    });
}

// "0000FFD6-..." gives "ffd6"; a text shorter than 8 characters gives none.
std::optional<QString> shortServiceId(const std::optional<QString>& serviceUUID)
{
    if (!serviceUUID || serviceUUID->size() < 8)
        return std::nullopt;
    return serviceUUID->left(8).right(4).toLower();
}

void saveSelectedRecord(ControlEngine& engine, const std::function<void(SettingsStruct&)>& change)
{
    if (!engine.hasValidSelectedDevice())
        return;
    auto& store = SettingsStore::shared();
    store.modify(static_cast<std::size_t>(engine.currentSelectedDevice), change);
    store.saveSettings(store.settings());
}

} // namespace

void LinkEventHandlers::peripheralDisconnected(ControlEngine& engine, const Notification&)
{
    engine.cancelDesktopPDRamp(true);
    engine.resetDesktopChargingCardState(true);
    consoleLine(QStringLiteral("ControlEngine: Received peripheralDisconnected notification"));

    events::refreshBatteryCache(engine);
    const bool wasCharging = engine.batteryEngine->cachedIsCharging();
    const bool expectedCharging = engine.currentPowerState == PowerState::charging;
    const bool intentional = engine.ble->intentionalDisconnect();
    consoleLine(QStringLiteral("ControlEngine: BLE disconnect analysis - wasCharging: %1, expectedCharging: %2, "
                               "intentional: %3")
                    .arg(boolWord(wasCharging), boolWord(expectedCharging), boolWord(intentional)));

    engine.ble->setBLEConnected(false);
    CommandLayerServices::shared().noteOutputGateReport(engine, std::nullopt);
    engine.stopBatteryCheckTimer();

    updateControlLabel(QStringLiteral("bleName"), QStringLiteral("Disconnected"));
    updateControlLabel(QStringLiteral("connectionStatus"), QStringLiteral("Disconnected"));
    updateControlLabel(QStringLiteral("connectionSubtitle"), QString());
    resetHandshakePendingLater();

    auto& center = NotificationCenter::shared();
    auto& processState = EngineProcessState::shared();
    if (processState.hardwareModeActive) {
        consoleLine(QStringLiteral("ControlEngine: Resetting hardware limiter state due to disconnect"));
        processState.hardwareModeActive = false;
        center.post(kHardwareModeAutoStatusUpdate, UserInfo {{QStringLiteral("isActive"), false}});
        center.post(kHardwareModeChanged);
    }
    GlobalVoltaroState::shared().isPdSupply = false;
    center.post(Notifications::pdSupplyStatusChanged);

    engine.chargingIntentionallyPaused = false;
    engine.wasPausedWithPDMO1 = false;
    engine.temporarilyIgnoringDisconnectsForPDSwitch = false;
    engine.lastAppliedPowerMode = std::nullopt;

    if (intentional) {
        consoleLine("ControlEngine: Clearing lastConnectedPeripheralUUID (was: "
            + uuidOrNil(engine.lastConnectedPeripheralUUID) + ") due to intentional user disconnect");
        engine.lastConnectedPeripheralUUID.reset();
    } else {
        consoleLine("ControlEngine: Preserving lastConnectedPeripheralUUID ("
            + uuidOrNil(engine.lastConnectedPeripheralUUID) + ") for silent reconnection after unexpected disconnect");
    }
    events::invalidate(engine.unplugDuringPDMO1PauseTimer);
    events::invalidate(engine.reconnectDelayTimer);
    center.post(Notifications::didUpdateVoltaroSettings);

    if (engine.expectingDisconnectAfterPIO20) {
        consoleLine(QStringLiteral("ControlEngine (desktop): Disconnected shortly after sending PIO20 "
                                   "(non-low-power-pause). Attempting immediate reconnect."));
        engine.expectingDisconnectAfterPIO20 = false;
        std::optional<QUuid> target = engine.lastConnectedPeripheralUUID;
        if (!target)
            if (const SettingsStruct* record = events::selectedRecord(engine))
                target = record->lastConnectedDeviceUUID;
        if (!target) {
            consoleLine(QStringLiteral("ControlEngine (desktop): PIO20 immediate reconnect: No last known peripheral "
                                       "UUID. Falling through to standard disconnect logic."));
            updateControlLabel(QStringLiteral("bleName"), QStringLiteral("Disconnected"));
            reconnectSilentlyOrHandOff(engine, intentional);
            return;
        }
        const auto known = engine.ble->hasCentralManager() ? engine.ble->retrievePeripherals(*target)
                                                           : std::vector<EngineBleLink::KnownPeripheral> {};
        if (known.empty()) {
            consoleLine("ControlEngine (desktop): PIO20 immediate reconnect: Could not retrieve peripheral "
                + json::uuidString(*target) + ". Falling through to standard disconnect logic.");
            updateControlLabel(QStringLiteral("bleName"), QStringLiteral("Disconnected"));
            reconnectSilentlyOrHandOff(engine, intentional);
            return;
        }
        engine.ble->connectPeripheral(known.front().identifier);
        superviseImmediateReconnect(engine);
        return;
    }
    if (wasCharging && !intentional && engine.controlEngineRunning.get()) {
        consoleLine(QStringLiteral("ControlEngine: Unexpected BLE disconnection while charging - attempting "
                                   "reconnection"));
        if (engine.silentReconnectionManager)
            engine.silentReconnectionManager->startSilentReconnection(std::nullopt);
        return;
    }
    reconnectSilentlyOrHandOff(engine, intentional);
}

void LinkEventHandlers::handlePeripheralConnected(ControlEngine& engine, const Notification&)
{
    engine.laptopVBUSOn.reset();
    engine.laptopCutPending = false;
    engine.resetLaptopActiveFailsafe();
    consoleLine(QStringLiteral("ControlEngine: Received peripheralConnected notification"));
    // Whatever was switched while the link was down, the dongle's own answer to the limiter query
    // on this link says whether its hardware limiter runs; until then the engine enforces the limit.
    auto& processState = EngineProcessState::shared();
    if (processState.hardwareModeActive) {
        consoleLine(QStringLiteral("ControlEngine: Clearing a hardware limiter state left from before the link"));
        processState.hardwareModeActive = false;
        NotificationCenter::shared().post(
            kHardwareModeAutoStatusUpdate, UserInfo {{QStringLiteral("isActive"), false}});
        NotificationCenter::shared().post(kHardwareModeChanged);
    }

    auto& manager = engine.silentReconnectionManager;
    const bool managerReconnecting = manager && manager->isSilentReconnecting();
    const auto identifier = engine.ble->peripheralIdentifier();
    if (identifier && KnownDevices::shared().isForgotten(*identifier)
        && (engine.silentReconnectionStartTime || managerReconnecting)) {
        consoleLine(QStringLiteral("ControlEngine: A forgotten dongle connected during a reconnection - stopping"));
        engine.stopAndNotifyScanner(true);
        return;
    }
    if (manager)
        manager->dongleConnected();
    GlobalVoltaroState::shared().engineHandshakePending = false;

    if (engine.silentReconnectionStartTime) {
        const double elapsed = Clock::now().timeIntervalSince(*engine.silentReconnectionStartTime);
        VoltaroLogger::important("✅ Silent reconnection succeeded after " + swiftDescription(elapsed) + "s", kControl);
        events::logEvent(QStringLiteral("silent_reconnection_success"), {{QStringLiteral("elapsed_seconds"), elapsed}});
        if (identifier && engine.lastConnectedPeripheralUUID) {
            const QString name = engine.ble->peripheralName().value_or(QStringLiteral("Voltaro"));
            const SettingsStruct* record = events::selectedRecord(engine);
            const bool pd = record && record->hasPowerDeliveryCapability;
            const QUuid uuid = *engine.lastConnectedPeripheralUUID;
            addToPreviouslyConnectedDevices(uuid, name, pd, shortServiceId(engine.ble->firstServiceUUID()), false);
            saveSelectedRecord(engine, [&](SettingsStruct& device) {
                device.bindDeviceAddress(uuid);
                device.deviceName = name;
            });
            VoltaroLogger::important(
                QStringLiteral("✅ Re-added device to known devices AND settings after successful silent reconnection"),
                kControl);
        }
    }
    engine.silentReconnectionStartTime.reset();

    if (engine.controlEngineRunning.get()) {
        engine.ble->setMessageSenderDelegate(engine.weak_from_this());
        consoleLine(QStringLiteral("ControlEngine: Re-set BLEMessageSender delegate after reconnection"));
    }

    bool recovered = false;
    const std::pair<std::shared_ptr<Timer>*, const char*> stuck[] = {
        {&engine.unplugVerificationTimer, "⚠️ Clearing unplugVerificationTimer on BLE reconnect (was stuck)"},
        {&engine.unplugEventPersistenceTimer,
            "⚠️ Clearing unplugEventPersistenceTimer on BLE reconnect (was stuck)"},
        {&engine.plugEventPersistenceTimer, "⚠️ Clearing plugEventPersistenceTimer on BLE reconnect (was stuck)"},
    };
    for (const auto& [timer, line] : stuck) {
        if (!*timer)
            continue;
        VoltaroLogger::important(QString::fromUtf8(line), kControl);
        events::invalidate(*timer);
        recovered = true;
    }
    if (engine.waitForPowerEventConfirmation.get()) {
        VoltaroLogger::important(
            QStringLiteral("⚠️ CRITICAL: Clearing stuck waitForPowerEventConfirmation flag on BLE reconnect"),
            kControl);
        engine.waitForPowerEventConfirmation = false;
        engine.powerEventConfirmationStartTime.reset();
        recovered = true;
    }
    if (recovered)
        VoltaroLogger::important(QStringLiteral("✅ Recovered from stuck power event confirmation state"), kControl);
    engine.expectedTemporaryPowerState = PowerState::waitingForChange;

    if (manager && manager->isSilentReconnecting())
        return; // its own success path resumes normal operation

    if (engine.ble->hasPeripheral()) {
        const QString name = engine.ble->peripheralName().value_or(QStringLiteral("Voltaro Device"));
        consoleLine("ControlEngine: Connected peripheral name: " + name);
        updateControlLabel(QStringLiteral("bleName"), name);
    }
    updateControlLabel(QStringLiteral("connectionStatus"), QStringLiteral("Connected"));
    updateControlLabel(QStringLiteral("connectionSubtitle"), QString());
    resetHandshakePendingLater();
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);

    const SettingsStruct* record = events::selectedRecord(engine);
    // Only the dongle the PIN was stored for gets it.
    if (const auto pin = record ? record->pinFor(identifier) : std::nullopt) {
        consoleLine(QStringLiteral("ControlEngine: Saved PIN found - starting authentication"));
        if (engine.ble->hasMessageSender())
            engine.ble->enqueueMessage(QStringLiteral("AT+PINC") + *pin, true);
        engine.awaitingPinResponse = true;
    } else {
        consoleLine(QStringLiteral("ControlEngine: No saved PIN found or invalid device index. Proceeding with initial "
                                   "requests."));
        engine.sendInitialRequests();
    }
    engine.setupBatteryCheckTimer(true);

    if (identifier) {
        engine.lastConnectedPeripheralUUID = identifier;
        consoleLine("ControlEngine: lastConnectedPeripheralUUID set to " + json::uuidString(*identifier));
        saveSelectedRecord(engine, [&](SettingsStruct& device) {
            device.bindDeviceAddress(identifier);
            device.lastConnectedDeviceUUID = identifier;
        });
    }
    engine.reconnectionAttempts = 0;
    if (engine.pdmo2SessionFailedFallback) {
        consoleLine(QStringLiteral("ControlEngine: Clearing PD fallback flag on reconnection"));
        engine.pdmo2SessionFailedFallback = false;
    }

    events::afterWeak(engine, kReconnectDecisionDelay, [](ControlEngine& alive) {
        if (alive.waitForPowerEventConfirmation.get()) {
            VoltaroLogger::important(QStringLiteral("⚠️ CRITICAL: waitForPowerEventConfirmation still true before "
                                                    "bleReconnection takeChargeAction - forcing false"),
                kControl);
            alive.waitForPowerEventConfirmation = false;
            alive.powerEventConfirmationStartTime.reset();
        }
        VoltaroLogger::important(
            QStringLiteral("🔄 Re-evaluating charging decision after BLE reconnection (flags cleared, safe to proceed)"),
            kControl);
        events::runChargeAction(alive, ChargeActionOrigin::bleReconnection);
    });
}

} // namespace voltaro
