/*
 * Runs the discovery step of the connection flow and decides what follows it. Starting a scan
 * builds a scanner session that reports back to this service; found devices go on to verification,
 * while an empty or failed scan goes to handleScanFailure(). That function chooses between a quick
 * rescan, a scan for nameless devices, the known devices and a long wait, guided by scanRetries,
 * the charging state and whether the app is in the background. The scanner is torn down before the
 * next step starts, so results needed later are copied first. Delayed work holds the service
 * weakly and checks the power again when it runs.
 */
#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "ble/bluetooth_permission_monitor.h"
#include "common/analytics_manager.h"
#include "common/charge_path_memory.h"
#include "common/known_devices.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "connection/service_log.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>

namespace voltaro {

namespace {

// What a scanner reads of the host battery, over the application's battery manager.
class ScannerBattery final : public ScannerBatteryReadings {
public:
    explicit ScannerBattery(BatteryManager& battery)
        : battery_(battery)
    {
    }
    void updateCachedValues() override { battery_.updateCachedValues(); }
    bool cachedIsCharging() const override { return battery_.cachedIsCharging(); }
    Date lastCacheUpdateTime() const override
    {
        // Turns the age of the cache into a moment in time: with the clock at 1000 s and a cache
        // 12 s old, the result is the date at 988 s.
        return Date::fromReferenceSeconds(Clock::now().timeIntervalSinceReferenceDate() - battery_.cacheAge());
    }

private:
    // A reference, not ownership: the scanner session shares this adapter, so the battery manager
    // must outlive the session.
    BatteryManager& battery_;
};

// Seconds between a failed scan and the next try while the retry count still allows quick ones.
constexpr double kShortScanRetryDelay = 2.0;
// Seconds to wait once the quick retries are used up and the known devices cannot help either.
constexpr double kLongScanRetryDelay = 30.0;

} // namespace

// Overwrites scannerSession without cancelling a session already there, so callers make sure that
// none is running. It does not set isScanning either; that is left to the caller, before the call.
void MainEngineService::createScanner(bool manual, const QStringList& prioritizedServiceUUIDs, bool nameless)
{
    scannerSession = ScannerSession::create(
        bleManager(), std::make_shared<ScannerBattery>(batteryManager()), manual, prioritizedServiceUUIDs);
    // Weak, because the service owns the session and a strong reference back would keep both
    // alive. It is set before the start so that a scanner failing at once already has someone to
    // report to.
    scannerSession->delegate = weak_from_this();
    // Held across the start: a scanner that fails at once is torn down inside its own call.
    const auto scanner = scannerSession;
    scanner->startScanning(nameless);
}

void MainEngineService::startScanningStep(bool manual, const QStringList& prioritizedServiceUUIDs)
{
    // A second request is dropped whole, with its manual flag and its prioritized services; the
    // running scan keeps the ones it was started with.
    if (isScanning) {
        serviceLog(LogLevel::debug, LogCategory::scanner, QStringLiteral("Already scanning"));
        return;
    }
    AnalyticsManager::logEvent(QStringLiteral("ble_scan_start"));
    if (!prioritizedServiceUUIDs.isEmpty())
        serviceLog(QStringLiteral("STEP 1 - Starting device discovery with %1 prioritized service(s)")
                       .arg(prioritizedServiceUUIDs.size()));
    else
        serviceLog(QStringLiteral("STEP 1 - Starting device discovery"));
    // Must come before createScanner(): a scanner that fails inside its own start has its callback
    // clear this flag, and setting it afterwards would leave the service believing in a scan that
    // is already over.
    isScanning = true;
    createScanner(manual, prioritizedServiceUUIDs, false);
}

void MainEngineService::startNamelessFallbackScan()
{
    // This teardown clears isScanning, so the flag can only be raised after it.
    teardownScannerEngine();
    isScanning = true;
    createScanner(false, {}, true);
}

// Called for a single device while the scan still runs. Normally it only logs and waits for the
// complete list; a device heard while a verification runs in the background replaces that
// verification at once.
void MainEngineService::scannerSessionDidDiscoverDevice(
    ScannerSession&, const std::shared_ptr<BlePeripheral>& peripheral, int rssi)
{
    const QString name = peripheral->name().value_or(QStringLiteral("Unknown"));
    serviceLog(LogLevel::debug, LogCategory::scanner,
        QStringLiteral("Scanner discovered ") + name + QStringLiteral(" with RSSI ") + QString::number(rssi));
    // Hearing a device shows that scanning works again, so a later run of failures may use the
    // nameless scan once more.
    namelessFallbackAttempted = false;
    if (!isVerifying || !isBackground())
        return;
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Device discovered during background verification - aborting known "
                       "device verification"),
        LogCategory::scanner);
    VoltaroLogger::essential(
        QStringLiteral("   Switching to verify newly discovered device: ") + name, LogCategory::scanner);
    // The parameter is a reference that may point into a list the scanner teardown empties; this
    // copy keeps the peripheral alive until verification has taken it over.
    const auto keep = peripheral;
    teardownDeviceChecker();
    isVerifying = false;
    teardownScannerEngine();
    isScanning = false;
    startVerificationStep({keep});
}

void MainEngineService::scannerSessionDidComplete(
    ScannerSession&, const std::vector<std::shared_ptr<BlePeripheral>>& peripherals)
{
    serviceLog(QStringLiteral("Scan complete with %1 devices").arg(peripherals.size()));
    isScanning = false;
    // An empty result is a failure like any other: it must not wipe the failures counted so far,
    // or the escalation below never gets past its first rung.
    if (!peripherals.empty())
        scanRetries = 0;
    // Copied because the referenced list may belong to the scanner that is torn down on the next
    // line.
    const auto found = peripherals;
    teardownScannerEngine();
    if (!found.empty() && scanAgainForLastDongle(found))
        return;
    if (!found.empty())
        startVerificationStep(found);
    else
        handleScanFailure();
}

// The dongle last in charge may have its own timer switching this computer's power while it is out of
// reach: a neighbour tested then would see the power come and go by that timer, not by its own output,
// and hold the check for minutes. While such a plan may run and the dongle was not heard, the scan is
// made again (a short link loss ends within it) before others are tested.
bool MainEngineService::scanAgainForLastDongle(const std::vector<std::shared_ptr<BlePeripheral>>& found)
{
    const std::optional<QUuid> last = SettingsStore::shared().lastDongle();
    if (!last)
        return false;
    // Once the last dongle is heard, the count starts afresh and its neighbours may be tested
    // along with it.
    if (std::any_of(found.begin(), found.end(), [&](const auto& p) { return p->identifier() == *last; })) {
        lastDongleRescans = 0;
        return false;
    }
    // Bounds the wait. With a limit of 2, two scans without the dongle are repeated and the third
    // goes on to test the others. The count is not reset here, so further misses go straight to
    // testing until the dongle is heard.
    if (lastDongleRescans >= kLastDongleRescans || !ChargePathMemory::mayHoldTheOutputOff({*last}))
        return false;
    ++lastDongleRescans;
    serviceLog(QStringLiteral("The dongle last in charge was not heard and its own timer may be switching the "
                              "power: scanning again (%1/%2) before testing others")
                   .arg(lastDongleRescans)
                   .arg(kLastDongleRescans));
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    // Posted because this runs inside a scanner callback. By the time the task runs another step
    // may have begun or the service may have stopped, hence the checks before scanning.
    MainQueue::post([weak] {
        if (auto self = weak.lock();
            self && self->isServiceActive && !self->isScanning && !self->isVerifying && !self->isControlling_)
            self->startScanningStep(false, {});
    });
    // Tells the caller to drop the devices it found; the repeated scan delivers its own list.
    return true;
}

void MainEngineService::scannerSessionDidFailToDiscoverDevices(ScannerSession&, const QString&)
{
    serviceLog(QStringLiteral("Scanner failed to discover devices"));
    isScanning = false;
    teardownScannerEngine();
    handleScanFailure();
}

// Works down a ladder whose order matters. On power and in the foreground, failures 1 and 2 lead
// to a quick retry and failure 3 to the nameless scan; after that the maximum applies. In the
// background the nameless rung is skipped.
void MainEngineService::handleScanFailure()
{
    ++scanRetries;
    const auto availability = BluetoothPermissionMonitor::shared().availability.get();
    // Without a ready adapter further scans would fail as well, so the count goes back to zero and
    // no retry is armed here.
    if (availability != BluetoothAvailability::ready) {
        serviceLog(QStringLiteral("Suppressing scan retry - availability=") + bluetoothAvailabilityName(availability));
        scanRetries = 0;
        return;
    }
    const bool charging = freshCharging();
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Scan failed - checking charging state: ") + boolText(charging),
        LogCategory::scanner);

    const bool namelessCandidate = !isBackground() && !namelessFallbackAttempted && charging;
    if (namelessCandidate && scanRetries >= 3) {
        VoltaroLogger::essential(QStringLiteral("🚨 MainEngineService: 3 scans failed - trying nameless-fallback scan"),
            LogCategory::scanner);
        // Set before the scan starts, since that scan can fail at once and come back into this
        // function, which would then start another nameless scan.
        namelessFallbackAttempted = true;
        startNamelessFallbackScan();
        return;
    }
    if (!namelessCandidate && scanRetries >= maxScanRetries && charging) {
        VoltaroLogger::essential(
            QStringLiteral("🚨 MainEngineService: Max scan retries reached - trying known device reconnection as "
                           "fallback"),
            LogCategory::scanner);
        scanRetries = 0;
        // The flag is set when every known device has failed verification. Without it, failed
        // scans and failed known devices would keep handing over to each other with no long pause.
        if (!readPreviouslyConnectedDevices().empty() && !knownDevicesExhaustedThisSession) {
            serviceLog(QStringLiteral("Attempting known device reconnection (background-safe method)"));
            updateUILabel(statusLabel, QStringLiteral("Trying last known device..."));
            tryKnownDeviceReconnection(QStringLiteral("Fallback after scan failures"), false);
            return;
        }
        serviceLog(QStringLiteral("No known devices available or already exhausted - scheduling delayed retry"));
        updateUILabel(statusLabel, QStringLiteral("Scanning failed - will retry..."));
        pendingScanRetryWorkItem.cancel();
        std::weak_ptr<MainEngineService> weak = weak_from_this();
        pendingScanRetryWorkItem = MainQueue::after(kLongScanRetryDelay, [weak] {
            auto self = weak.lock();
            if (!self || !self->freshCharging())
                return;
            // After the long wait the known devices get another chance. If the host is off power
            // by then, the task ends earlier and the flag stays set.
            self->knownDevicesExhaustedThisSession = false;
            self->startConnectionFlow(QStringLiteral("Delayed retry after scan exhaustion"), false);
        });
        return;
    }
    if (!charging) {
        serviceLog(QStringLiteral("Device not charging - stopping scan retries"));
        scanRetries = 0;
        updateUILabel(statusLabel, QStringLiteral("Plug in to start scanning"));
        return;
    }
    serviceLog(QStringLiteral("Scan failed, retrying (%1/%2)").arg(scanRetries).arg(maxScanRetries));
    // One slot holds the pending scan retry, short or long, so cancelling first keeps two retries
    // from starting the flow twice.
    pendingScanRetryWorkItem.cancel();
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    pendingScanRetryWorkItem = MainQueue::after(kShortScanRetryDelay, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // The host may have been unplugged during the two seconds, so the earlier reading is not
        // reused.
        const bool charging = self->freshCharging();
        VoltaroLogger::essential(
            QStringLiteral("🚨 MainEngineService: Re-checking charging state after scan failure delay - isCharging: ")
                + boolText(charging),
            LogCategory::scanner);
        if (charging) {
            self->startConnectionFlow(QStringLiteral("Scan retry %1").arg(self->scanRetries), false);
            return;
        }
        // A cut of ours stays remembered: the dongle that holds the power off may only be out of
        // reach, and the reconnection watch keeps looking for it.
        serviceLog(QStringLiteral("Device unplugged during scan retry delay - stopping"));
        self->scanRetries = 0;
        updateUILabel(statusLabel, QStringLiteral("Plug in to start scanning"));
    });
}

} // namespace voltaro
