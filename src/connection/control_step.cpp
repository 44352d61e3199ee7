#include "ble/ble_manager.h"
#include "common/global_voltaro_state.h"
#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/tab_switch_keys.h"
#include "connection/main_engine_service.h"
#include "connection/service_log.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_commands_services.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/bluetooth/ble_uuid.h"
#include "verify/left_test_cuts.h"
#include "verify/voltaro_device_checker.h"

namespace voltaro {

namespace {
constexpr double kManualConnectionTimeout = 20.0;
constexpr double kTabSwitchDelay = 1.0;
constexpr double kManualTabSwitchDelay = 0.5;
const QString kReleaseFiveVoltHold = QStringLiteral("AT+VOLT0");
} // namespace

void MainEngineService::cancelAllPendingRetries()
{
    serviceLog(QStringLiteral("Cancelling all pending retry operations"));
    for (WorkItem* item : {&pendingControlRestart, &pendingRetryWorkItem, &pendingScanRetryWorkItem}) {
        item->cancel();
        *item = {};
    }
    connectionRetries = 0;
    slowRetryRound = 0;
    scanRetries = 0;
    scanningRetries = 0;
    serviceLog(QStringLiteral("All pending retries cancelled"));
}

void MainEngineService::writeSettingsRecord(
    const QUuid& uuid, const std::optional<QString>& name, const std::shared_ptr<BlePeripheral>& peripheral)
{
    // The link leaves the record alone while candidates are tested: the model is written here too.
    const std::optional<QString> model = dongleModel(peripheral);
    auto& store = SettingsStore::shared();
    auto settings = store.settings();
    if (settings.empty()) {
        settings.push_back(SettingsStruct {});
        store.setSettings(settings);
    }
    store.modify(0, [&](SettingsStruct& record) {
        record.bindDeviceAddress(uuid); // another dongle's record keeps no PIN of the old one
        record.lastConnectedDeviceUUID = uuid;
        record.deviceName = name.value_or(QStringLiteral("Voltaro"));
        if (model)
            record.deviceType = *model;
    });
    store.saveSettings(store.settings());
}

std::shared_ptr<ControlEngine> MainEngineService::buildEngine(const QUuid& uuid, const std::optional<QString>&)
{
    if (!dependencies_.makeControlEngine)
        return nullptr;
    // Whether the dongle is a USB-PD supply is asked anew on every connection: a verdict left by an
    // engine that stopped without deactivating would make the new one skip the question, and with
    // it the end of its connection-time queries, so that it never decides on level changes.
    GlobalVoltaroState::shared().isPdSupply = false;
    auto created = dependencies_.makeControlEngine(controlEngineConfig(), weak_from_this());
    if (auto previous = std::exchange(engine, created))
        releaseLater(std::move(previous));
    created->lastConnectedPeripheralUUID = uuid;
    return created;
}

void MainEngineService::startControlStep(const VoltaroDeviceScanResult& device)
{
    if (isControlling_) {
        serviceLog(LogLevel::debug, LogCategory::control, QStringLiteral("Already controlling"));
        return;
    }
    if (!currentPeripheral) {
        VoltaroLogger::error(
            QStringLiteral("MainEngineService: No peripheral available for control"), LogCategory::scanner);
        return;
    }
    serviceLog(
        QStringLiteral("STEP 3 - Starting charging control for ") + device.name.value_or(QStringLiteral("Unknown")));
    cancelAllPendingRetries();
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Tearing down stale engines before ControlEngine instantiation"),
        LogCategory::scanner);
    teardownControlEngine();
    const auto confirmingChecker = deviceChecker;
    teardownDeviceChecker();
    writeSettingsRecord(device.uuid, device.name, device.peripheral);

    serviceLog(QStringLiteral("Instantiating ControlEngine"));
    auto created = buildEngine(device.uuid, device.name);
    if (!created)
        return;
    serviceLog(QStringLiteral("Activating ControlEngine"));
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Set lastConnectedPeripheralUUID to verified device BEFORE start(): ")
            + uuidText(device.uuid),
        LogCategory::scanner);
    // The verification left the output on: the plug-in that follows on the host is ours, not the user's.
    command_layer::noteSelfCommandedPowerOn(
        *created, QStringLiteral("AT+PIO21"), QStringLiteral("deviceCheckerHandoff"));
    // The power test holds a USB-PD dongle's output at 5 V and nothing else lets go of that hold:
    // released here, before the engine's first requests (passthrough sets it again on their reply).
    bleManager()->sendMessage(kReleaseFiveVoltHold, QStringLiteral("deviceCheckerHandoff"));
    LeftTestCuts::forget(device.uuid);
    VoltaroLogger::logCommand(kReleaseFiveVoltHold);
    // The check's test plan would charge for 18 hours should the link go now: the engine's own goes
    // ahead of its first requests.
    if (armTakeOverPlan(*created) && confirmingChecker)
        confirmingChecker->noteTimerTakenOver();
    created->activateNotificationHandling();
    created->sendInitialRequests();
    created->setupBatteryCheckTimer(true);
    serviceLog(QStringLiteral("Starting ControlEngine operational cycle"));
    created->start();
    removeBatteryStateObserver();
    setIsControlling(true);
    serviceLog(QStringLiteral("ControlEngine fully activated"));
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);

    pendingTabSwitch.cancel();
    pendingTabSwitch = MainQueue::after(kTabSwitchDelay, [] {
        UserInfo info;
        info.set(NotificationKeys::index, std::int64_t {1});
        // From the Scan tab, where the user watched the connection come up; nowhere else.
        info.set(NotificationKeys::onlyFromTab, std::int64_t {0});
        NotificationCenter::shared().post(Notifications::switchTabBarIndex, info);
        serviceLog(QStringLiteral("Switched to Control tab after successful connection"));
    });
    serviceLog(QStringLiteral("Control engine activated successfully"));
}

void MainEngineService::controlEngineDidStop(ControlEngine&)
{
    serviceLog(LogLevel::important, LogCategory::control, QStringLiteral("Control engine stopped"));
    setIsControlling(false);
}

// ---- Manual connection ----

void MainEngineService::connectToDeviceManually(
    const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<QString>& name)
{
    if (!peripheral)
        return;
    if (firmwareUpdateInProgress()) {
        serviceLog(QStringLiteral("manual connection ignored - firmware update in progress"));
        return;
    }
    userTakesTheDongleBack(QStringLiteral("the user picked a dongle to connect"));
    if (!isServiceActive) {
        isServiceActive = true;
        setupNotificationObservers();
        serviceLog(QStringLiteral("Resuming service for manual connection"));
    }
    VoltaroLogger::essential(QStringLiteral("🚨 MainEngineService: MANUAL CONNECTION requested for ")
            + name.value_or(QStringLiteral("Unknown")) + QStringLiteral(" (")
            + uuidText(peripheral->identifier()).right(4) + QStringLiteral(")"),
        LogCategory::scanner);
    cancelAllPendingRetries();
    cancelPendingManualConnection();
    // A dongle under test gets back what the test changed before its link is cut; the picked one
    // itself keeps its link and is taken over.
    if (releaseCheckerBeforeCuttingLinks(
            [peripheral, name](MainEngineService& self) { self.connectToDeviceManually(peripheral, name); },
            peripheral->identifier()))
        return;
    bleManager()->cancelIntendedPeripheral(QStringLiteral("manual connection"), peripheral->identifier());
    teardownControlEngine();
    teardownDeviceChecker();
    teardownScannerEngine();
    cancelDelayedSteps();
    isScanning = false;
    isVerifying = false;
    setIsControlling(false);
    currentPeripheral = peripheral;
    bleManager()->blePeripheral = peripheral;
    bleManager()->unintentionalDisconnectCounter = 0;

    if (peripheral->state() == BlePeripheralState::connected) {
        bleManager()->connectToPeripheral(peripheral);
        startManualControlStep(peripheral, name);
        return;
    }
    serviceLog(QStringLiteral("Manual connection - connecting to peripheral"));
    updateUILabel(statusLabel,
        QStringLiteral("Connecting to ") + name.value_or(QStringLiteral("device")) + QStringLiteral("..."));
    pendingManualDevice = VoltaroDeviceScanResult {
        peripheral->identifier(), name, -50, isPowerDiscoveryPeripheral(*peripheral), peripheral};
    isManualConnectionPending = true;
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    pendingManualTimeout = MainQueue::after(kManualConnectionTimeout, [weak, peripheral] {
        if (auto self = weak.lock())
            self->handleManualConnectionTimeout(peripheral);
    });
    bleManager()->connectToPeripheral(peripheral);
}

void MainEngineService::handleManualConnectionCompleted()
{
    if (!isManualConnectionPending || !pendingManualDevice)
        return;
    const auto device = *pendingManualDevice;
    serviceLog(QStringLiteral("Manual connection completed - starting control for ")
        + device.name.value_or(QStringLiteral("Unknown")));
    pendingManualTimeout.cancel();
    pendingManualTimeout = {};
    pendingManualDevice.reset();
    isManualConnectionPending = false;
    startManualControlStep(device.peripheral, device.name);
}

void MainEngineService::handleManualConnectionFailure(const Notification& notification)
{
    const auto* peripheral = std::any_cast<std::shared_ptr<BlePeripheral>>(&notification.object);
    if (!peripheral || !*peripheral)
        return;
    if (pendingManualDevice && pendingManualDevice->uuid == (*peripheral)->identifier()) {
        cancelPendingManualConnection();
        updateUILabel(statusLabel, QStringLiteral("Connection failed"));
    }
}

void MainEngineService::handleManualConnectionTimeout(const std::shared_ptr<BlePeripheral>& peripheral)
{
    if (pendingManualDevice && pendingManualDevice->uuid == peripheral->identifier()) {
        cancelPendingManualConnection();
        updateUILabel(statusLabel, QStringLiteral("Connection timed out"));
    }
}

void MainEngineService::cancelPendingManualConnection()
{
    pendingManualTimeout.cancel();
    pendingManualTimeout = {};
    if (pendingManualDevice)
        bleManager()->cancelConnectionAttempt(
            pendingManualDevice->peripheral, QStringLiteral("manual connection abandoned"));
    pendingManualDevice.reset();
    isManualConnectionPending = false;
}

void MainEngineService::startManualControlStep(
    const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<QString>& name)
{
    serviceLog(LogLevel::important, LogCategory::control,
        QStringLiteral("Starting MANUAL control step for ") + name.value_or(QStringLiteral("Unknown")));
    cancelAllPendingRetries();
    teardownControlEngine();
    teardownDeviceChecker();
    writeSettingsRecord(peripheral->identifier(), name, peripheral);
    // A dongle picked by hand is as much this computer's last connection as a verified one: the
    // known list (what is tried first, and when it was last connected) follows it. The user chose
    // it, so a dongle forgotten earlier in this run comes back.
    addToPreviouslyConnectedDevices(peripheral->identifier(), name.value_or(QStringLiteral("Voltaro")),
        isPowerDiscoveryPeripheral(*peripheral), SettingsStore::shared().settings().front().deviceType, true);
    currentPeripheral = peripheral;

    auto created = buildEngine(peripheral->identifier(), name);
    if (!created)
        return;
    created->isManualConnection = true;
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Manual connection - ControlEngine marked as isManualConnection=true"),
        LogCategory::scanner);
    created->activateNotificationHandling();
    created->sendInitialRequests();
    created->setupBatteryCheckTimer(true);
    created->start();
    removeBatteryStateObserver();
    setIsControlling(true);
    UserInfo info;
    info.set(NotificationKeys::isManualConnection, true);
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection, info);
    pendingTabSwitch.cancel();
    pendingTabSwitch = MainQueue::after(kManualTabSwitchDelay, [] {
        UserInfo index;
        index.set(NotificationKeys::index, std::int64_t {1});
        index.set(NotificationKeys::onlyFromTab, std::int64_t {0});
        NotificationCenter::shared().post(Notifications::switchTabBarIndex, index);
    });
    serviceLog(QStringLiteral("Manual connection ControlEngine activated successfully"));
}

} // namespace voltaro
