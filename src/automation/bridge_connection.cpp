// Connect and disconnect: each asks for the change and waits for the Bluetooth link's own
// notification, with a time-out.
#include "automation/automation_orchestration.h"
#include "automation/one_shot_notification_waiter.h"
#include "automation/timeout_task.h"
#include "automation/voltaro_mcp_bridge.h"
#include "ble/ble_manager.h"
#include "common/notification_names.h"
#include "engine/core/control_engine.h"
#include "platform/runtime/console.h"

namespace voltaro {

namespace {

bool hasState(const std::shared_ptr<BlePeripheral>& peripheral, BlePeripheralState state)
{
    return peripheral && peripheral->state() == state;
}

Task<void> awaitConnected(std::shared_ptr<OneShotNotificationWaiter> waiter)
{
    const Result<void> outcome = co_await waiter->wait();
    if (!outcome.ok())
        co_return outcome.error();
    consoleLine(QStringLiteral("MCPBridge: Connection successful notification received."));
    co_return {};
}

} // namespace

Task<void> VoltaroMCPBridge::connectToDevice(std::optional<QUuid> identifier)
{
    auto& ble = BLEManager::shared();
    if (const auto current = ble.blePeripheral.get(); hasState(current, BlePeripheralState::connected)) {
        if (identifier && *identifier == current->identifier()) {
            consoleLine(QStringLiteral("MCPBridge: Already connected to target device %1.").arg(uuidText(*identifier)));
            co_return {};
        }
        consoleLine(QStringLiteral("MCPBridge: Currently connected. Disconnecting before new connection attempt to %1.")
                        .arg(identifier ? uuidText(*identifier) : QStringLiteral("any available device")));
        const Result<void> dropped = co_await disconnectFromDevice();
        if (!dropped.ok())
            co_return dropped.error();
    }

    // Registered before the flow is asked for, so a link that comes up at once is not missed.
    auto waiter = OneShotNotificationWaiter::create({Notifications::peripheralConnected},
        {BLEManager::peripheralConnectionFailedNotification},
        MCPError::operationFailed(QStringLiteral("BLEManager reported connection failure.")).toError());

    if (!identifier) {
        consoleLine(QStringLiteral("MCPBridge: Attempting to connect to any available/last known device via "
                                   "MainEngineService."));
        AutomationOrchestration::shared().startConnectionFlow(QStringLiteral("MCP connect request"), false);
        std::function<Error()> onTimeout = [] {
            consoleLine(QStringLiteral("MCPBridge: Connection attempt timed out."));
            // The scan is the orchestration's to end; nothing is cancelled here.
            if (AutomationOrchestration::shared().scannerSessionRunning())
                consoleLine(QStringLiteral("MCPBridge: Scanning timeout - MainEngineService will handle cleanup"));
            return MCPError::timeout().toError();
        };
        // Named rather than built inside the co_await expression, whose temporaries GCC 12 may
        // destroy twice.
        Task<void> wait = runSimplified(awaitConnected(waiter), kConnectTimeout, std::move(onTimeout));
        Result<void> connected = co_await std::move(wait);
        co_return connected;
    }

    const QString text = uuidText(*identifier);
    consoleLine(QStringLiteral("MCPBridge: Attempting to connect to specific device: ") + text);
    if (ble.centralManager && !ble.centralManager->retrievePeripherals({*identifier}).empty()) {
        consoleLine(QStringLiteral("MCPBridge WARNING: ScannerEngine does not have "
                                   "`connectToPeripheral(peripheral:isExplicitAttempt:)`. Cannot connect to specific "
                                   "UUID directly. Throwing error."));
        co_return MCPError::operationFailed(
            QStringLiteral("Connecting to specific UUID requires "
                           "`ScannerEngine.connectToPeripheral(peripheral:isExplicitAttempt:)` method, which is not "
                           "implemented."))
            .toError();
    }
    consoleLine(QStringLiteral("MCPBridge: Device %1 not found in system's known peripherals. A scan might be "
                               "needed first.")
                    .arg(text));
    co_return MCPError::deviceNotFound(identifier).toError();
}

Task<void> VoltaroMCPBridge::disconnectFromDevice()
{
    auto& ble = BLEManager::shared();
    if (!hasState(ble.blePeripheral.get(), BlePeripheralState::connected)) {
        consoleLine(QStringLiteral("MCPBridge: Already disconnected."));
        co_return {};
    }
    // Nothing reports a failed disconnection: the error stands for nothing.
    auto waiter
        = OneShotNotificationWaiter::create({Notifications::peripheralDisconnected}, {}, MCPError::timeout().toError());
    consoleLine(QStringLiteral("MCPBridge: Requesting disconnection."));

    auto& orchestration = AutomationOrchestration::shared();
    const auto engine = orchestration.controlEngine();
    if (engine && engine->controlEngineRunning.get()) {
        ble.intentionalDisconnect = true;
        if (const auto peripheral = ble.blePeripheral.get())
            ble.cancelConnectionAttempt(peripheral, QStringLiteral("MCP.disconnectFromDevice"));
        engine->deactivateNotificationHandling();
        NotificationCenter::shared().post(Notifications::controlEngineStopped);
    } else if (orchestration.scannerSessionRunning()
        || hasState(ble.blePeripheral.get(), BlePeripheralState::connecting)) {
        // A connected link is left to the scan and verification that own it.
        if (const auto peripheral = ble.blePeripheral.get(); hasState(peripheral, BlePeripheralState::connecting))
            ble.cancelConnectionAttempt(peripheral, QStringLiteral("MCP.disconnectFromDevice_scanner_connecting"));
    } else {
        const auto peripheral = ble.blePeripheral.get();
        if (!peripheral)
            co_return MCPError::operationFailed(
                QStringLiteral("Cannot disconnect: Inconsistent state or no peripheral."))
                .toError();
        ble.intentionalDisconnect = true;
        ble.cancelConnectionAttempt(peripheral, QStringLiteral("MCP.disconnectFromDevice_direct"));
    }

    std::function<Error()> onTimeout = [] {
        consoleLine(QStringLiteral("MCPBridge: Disconnection confirmation timed out."));
        return MCPError::timeout().toError();
    };
    Task<void> wait = runSimplified(waiter->wait(), kDisconnectTimeout, std::move(onTimeout));
    const Result<void> confirmed = co_await std::move(wait);
    if (!confirmed.ok())
        co_return confirmed.error();
    consoleLine(QStringLiteral("MCPBridge: Disconnection confirmed by notification or timeout successfully handled."));
    co_return {};
}

} // namespace voltaro
