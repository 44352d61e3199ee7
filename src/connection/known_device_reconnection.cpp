/*
 * Tries the dongles this computer has used before, by their known identifiers, ahead of a
 * Bluetooth scan. The walk hands the first dongle it can retrieve to a checker and returns; with
 * the list used up it falls back to scanning for the services those dongles had. Its position and
 * the exhausted flag live in the service, so a later call goes on from there until the battery
 * handler resets them. The remaining methods collect the identifiers used to tell whether a
 * missing charge may be this application's own cut.
 */
#include "ble/ble_manager.h"
#include "common/charge_path_memory.h"
#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "connection/service_log.h"
#include "engine/core/engine_process_state.h"
#include "platform/bluetooth/ble_uuid.h"
#include "verify/voltaro_device_checker.h"

namespace voltaro {

namespace {
// A retrieved peripheral has not been measured by a scan, so a fixed value fills the result's
// signal field.
constexpr int kRetrievedCandidateRssi = -50;
}

// Starts the walk at the first dongle but leaves knownDevicesExhaustedThisSession alone: a caller
// that wants the dongles tried again must clear it first, as holdSleepToReachDongle() does. With
// no known dongles it returns without a scan, unlike tryKnownDevices().
void MainEngineService::tryKnownDeviceReconnection(const QString& reason, bool manual)
{
    const auto known = readPreviouslyConnectedDevices();
    if (known.empty()) {
        serviceLog(QStringLiteral("No known devices for fallback reconnection"));
        return;
    }
    knownDeviceAttemptIndex = 0;
    tryKnownDevices(known, reason, manual);
}

// Goes on from knownDeviceAttemptIndex. The index stays on the dongle handed to verification, so
// calling again without moving it tries the same one.
void MainEngineService::tryKnownDevices(
    const std::vector<PreviouslyConnectedDevice>& devices, const QString& reason, bool manual)
{
    if (devices.empty()) {
        serviceLog(LogLevel::debug, LogCategory::scanner, QStringLiteral("No known devices to try"));
        startScanningStep(manual, {});
        return;
    }
    // The flag is cleared before the scan step starts, so that step does not see a known-device
    // attempt still under way.
    auto scanFallback = [&] {
        tryingKnownDevices = false;
        startScanningStep(manual, extractPrioritizedServiceUUIDs(devices));
    };
    if (knownDevicesExhaustedThisSession) {
        serviceLog(QStringLiteral("Known devices already exhausted this session - skipping to BLE scan"));
        scanFallback();
        return;
    }
    // Skipped and unreachable dongles move the walk on; it ends at the end of the list at the latest.
    while (true) {
        // Example with two dongles that cannot be retrieved: 0 and 1 are passed over, 2 reaches
        // the list's size, the flag is set, the index returns to 0 and the scan starts.
        const int i = knownDeviceAttemptIndex;
        if (i >= static_cast<int>(devices.size())) {
            serviceLog(QStringLiteral("Tried all %1 known devices - falling back to BLE scan").arg(devices.size()));
            knownDevicesExhaustedThisSession = true;
            knownDeviceAttemptIndex = 0;
            scanFallback();
            return;
        }
        const auto& device = devices[static_cast<std::size_t>(i)];
        // As on the scan's path: while the computer goes to sleep only this computer's own dongle is
        // tested, any other known dongle after the wake (which starts the check again).
        if (EngineProcessState::shared().systemSleepPending && device.uuid != SettingsStore::shared().lastDongle()) {
            // systemDidWake() takes this flag and starts the flow again.
            checkHeldForSleep = true;
            // At the end of the list the walk stops without a scan, since the rest waits for the
            // wake. With another dongle first and this computer's own second, the first is passed
            // over and the second is still tried.
            if (i + 1 >= static_cast<int>(devices.size())) {
                serviceLog(
                    QStringLiteral("The computer is going to sleep: the known dongles are tested after the wake"));
                tryingKnownDevices = false;
                knownDeviceAttemptIndex = 0;
                return;
            }
            serviceLog(QStringLiteral("The computer is going to sleep: '") + device.name
                + QStringLiteral("' is tested after the wake"));
            ++knownDeviceAttemptIndex;
            continue;
        }
        const int timeouts = phantomDeviceTimeouts.value(device.uuid, 0);
        // A dongle is skipped once its count reaches the limit, not before; one without an entry
        // is tried.
        if (phantomDeviceTimeouts.contains(device.uuid) && timeouts >= maxPhantomDeviceTimeouts) {
            VoltaroLogger::important(QStringLiteral("⚠️ MainEngineService: Skipping phantom device '") + device.name
                    + QStringLiteral("' (timeout count: %1)").arg(timeouts),
                LogCategory::scanner);
            ++knownDeviceAttemptIndex;
            continue;
        }
        serviceLog(QStringLiteral("Trying known device #%1: '").arg(i) + device.name + QStringLiteral("' (")
            + uuidText(device.uuid) + QStringLiteral(")"));
        tryingKnownDevices = true;
        const auto central = bleManager()->centralManager;
        // Without a central the list is empty, which moves the walk on just like a dongle that
        // cannot be retrieved.
        const auto found
            = central ? central->retrievePeripherals({device.uuid}) : std::vector<std::shared_ptr<BlePeripheral>> {};
        if (found.empty()) {
            serviceLog(LogLevel::debug, LogCategory::scanner,
                QStringLiteral("Could not retrieve peripheral for known device - trying next"));
            ++knownDeviceAttemptIndex;
            continue;
        }
        serviceLog(
            QStringLiteral("Retrieved peripheral for '") + device.name + QStringLiteral("' - starting verification"));
        const VoltaroDeviceScanResult result {
            device.uuid, device.name, kRetrievedCandidateRssi, device.hasPowerDeliveryCapability, found.front()};
        // The last four characters of the identifier tell dongles of the same name apart.
        updateUILabel(statusLabel,
            QStringLiteral("Trying last device: ") + device.name + QStringLiteral("\n")
                + uuidText(device.uuid).right(4));
        startVerificationStepForKnownDevice(result, devices, reason, manual);
        return;
    }
}

void MainEngineService::startVerificationStepForKnownDevice(const VoltaroDeviceScanResult& scanResult,
    const std::vector<PreviouslyConnectedDevice>& knownDevices, const QString&, bool)
{
    if (!isServiceActive) {
        serviceLog(LogLevel::debug, LogCategory::scanner,
            QStringLiteral("Service not active, skipping known device verification"));
        return;
    }
    serviceLog(QStringLiteral("Verifying known device - isCharging: ") + boolText(freshCharging()));
    serviceLog(QStringLiteral("Starting verification for known device '")
        + scanResult.name.value_or(QStringLiteral("Unknown")) + QStringLiteral("'"));
    // Set before the notification, so its observers already find the service verifying.
    isVerifying = true;
    NotificationCenter::shared().post(Notifications::scannerDidStartVerification);
    // The last argument is true when this is the sole known dongle.
    auto checker = VoltaroDeviceChecker::create({scanResult}, false, weak_from_this(),
        QStringLiteral("MainEngineService: Known Device Verification"), knownDevices.size() == 1);
    // The new checker takes its place before it starts, so verifyingActive() asks the right one.
    // The old one is held by the queued lambda until the current call stack has unwound.
    if (auto previous = std::exchange(deviceChecker, checker))
        MainQueue::post([previous] {}); // may be on its own stack
    checker->start();
}

// Joins the connection history with the saved settings; a dongle in both appears once, and records
// without an address are left out.
QSet<QUuid> MainEngineService::knownDeviceUUIDs() const
{
    QSet<QUuid> ids;
    for (const auto& device : readPreviouslyConnectedDevices())
        ids.insert(device.uuid);
    for (const auto& record : SettingsStore::shared().settings())
        if (record.deviceAddress)
            ids.insert(*record.deviceAddress);
    return ids;
}

// This computer's own dongles and the one last switched off (a first link, a neighbour under test).
QSet<QUuid> MainEngineService::devicesWeMayHaveSwitchedOff() const
{
    QSet<QUuid> devices = knownDeviceUUIDs();
    // The dongle cut last need not be in the history or the settings; without a recorded cut the
    // known ones are the whole set.
    if (const auto device = ChargePathMemory::cutDevice())
        devices.insert(*device);
    return devices;
}

// Asked by the user's disconnect and by the hold before sleep, where a laptop seemingly on battery
// may be behind a dongle switched off from here.
bool MainEngineService::mayBeHeldOffByUs() const
{
    return ChargePathMemory::mayHoldTheOutputOff(devicesWeMayHaveSwitchedOff());
}

bool MainEngineService::mayBeCutByUs() const
{
    return ChargePathMemory::wasCutByUs(devicesWeMayHaveSwitchedOff());
}

// Keeps the order of the list and drops repeats: services A, none, B, A give A, B. If no dongle
// has a stored service, the scan step gets an empty list, as it does with no known dongles.
QStringList MainEngineService::extractPrioritizedServiceUUIDs(
    const std::vector<PreviouslyConnectedDevice>& devices) const
{
    QStringList ids;
    for (const auto& device : devices)
        if (device.serviceUUID && !ids.contains(*device.serviceUUID))
            ids.append(*device.serviceUUID);
    if (ids.isEmpty())
        return ids;
    serviceLog(
        QStringLiteral("Extracted %1 prioritized service UUIDs: ").arg(ids.size()) + ids.join(QStringLiteral(", ")));
    return ids;
}

} // namespace voltaro
