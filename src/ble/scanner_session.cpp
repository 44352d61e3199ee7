/*
 * Runs one Bluetooth scan for the dongle and reports its finds to a delegate and through
 * notifications. startScanning empties the BLE manager's lists, observes its discovery
 * notification and starts timers; handleDeviceDiscovered then compares the manager's list with the
 * session's own and reports the newcomers. The run ends in stopScanning, by time-out, quiet period
 * or a direct call, or in cancel, which tells the delegate nothing. Both lead to cleanup, which
 * resets the session and the manager's lists.
 */
#include "ble/scanner_session.h"

#include "ble/ble_manager.h"
#include "ble/dongle_identity.h"
#include "common/connection_status_texts.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>

namespace voltaro {

namespace {

void logScanner(LogLevel level, const QString& message)
{
    VoltaroLogger::log(level, LogCategory::scanner, message);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void postStatus(const QString& text)
{
    UserInfo info;
    info.set(NotificationKeys::statusText, text);
    NotificationCenter::shared().post(Notifications::controlViewConnectionStatusUpdate, info);
}

void postDevices(std::vector<DiscoveredDevice> devices)
{
    UserInfo info;
    info.set(NotificationKeys::devices, std::move(devices));
    NotificationCenter::shared().post(Notifications::scannerDidUpdateDeviceList, info);
}

} // namespace

// The session hands out weak references to itself, which works only under a shared_ptr.
// std::make_shared cannot reach the private constructor, hence the plain new.
std::shared_ptr<ScannerSession> ScannerSession::create(std::shared_ptr<BLEManager> bleManager,
    std::shared_ptr<ScannerBatteryReadings> batteryManager, bool isManualScan, QStringList prioritizedServiceUUIDs)
{
    return std::shared_ptr<ScannerSession>(new ScannerSession(
        std::move(bleManager), std::move(batteryManager), isManualScan, std::move(prioritizedServiceUUIDs)));
}

ScannerSession::ScannerSession(std::shared_ptr<BLEManager> bleManager,
    std::shared_ptr<ScannerBatteryReadings> batteryManager, bool isManualScan, QStringList prioritizedServiceUUIDs)
    : bleManager(std::move(bleManager))
    , batteryManager(std::move(batteryManager))
    , isManualScan(isManualScan)
    , prioritizedServiceUUIDs(std::move(prioritizedServiceUUIDs))
{
}

ScannerSession::~ScannerSession()
{
    logScanner(LogLevel::debug, QStringLiteral("ScannerSession: Deinitializing"));
    // cleanup can run in a destructor because it calls neither the delegate nor shared_from_this,
    // which would throw here.
    cleanup();
}

const QStringList& ScannerSession::modelNames()
{
    static const QStringList names {
        QStringLiteral("Voltaro"),
        QStringLiteral("VoltaroA"),
        QStringLiteral("Voltaro A"),
        QStringLiteral("Voltaro A AE"),
        QStringLiteral("Voltaro C Lite"),
        QStringLiteral("VoltaroA LE"),
        QStringLiteral("Voltaro A LE"),
        QStringLiteral("Voltaro A AEv2"),
        QStringLiteral("voltaro"),
        QStringLiteral("Voltaro C Notebooks"),
        QStringLiteral("Voltaro C Lite v2"),
    };
    return names;
}

void ScannerSession::stopCentralScan()
{
    if (bleManager && bleManager->centralManager)
        bleManager->centralManager->stopScan();
}

void ScannerSession::invalidateTimers()
{
    for (auto* timer : {&scanTimer, &noNewDiscoveryTimer, &scanRestartTimer}) {
        if (*timer) {
            (*timer)->invalidate();
            timer->reset();
        }
    }
}

void ScannerSession::reportFailure(const QString& reason)
{
    if (auto d = delegate.lock())
        d->scannerSessionDidFailToDiscoverDevices(*this, reason);
}

// A missing central or any state but poweredOn is reported as a failure and leaves isScanning
// false, so the same session can be started again later; nothing here waits for Bluetooth to come
// on.
void ScannerSession::startScanning(bool namelessFallback)
{
    inNamelessFallbackMode = namelessFallback;
    if (isScanning) {
        logScanner(LogLevel::debug, QStringLiteral("ScannerSession: Already scanning"));
        return;
    }
    const auto central = bleManager ? bleManager->centralManager : nullptr;
    if (!central) {
        VoltaroLogger::error(QStringLiteral("ScannerSession: BLE Central Manager not available"), LogCategory::scanner);
        reportFailure(QStringLiteral("no central"));
        return;
    }
    if (central->state() != BleManagerState::poweredOn) {
        VoltaroLogger::error(
            QStringLiteral("ScannerSession: Bluetooth not ready - state: ") + bleManagerStateName(central->state()),
            LogCategory::scanner);
        reportFailure(QStringLiteral("bluetooth not ready"));
        return;
    }
    logScanner(LogLevel::important,
        QStringLiteral("ScannerSession: Starting scan (manual: ") + boolText(isManualScan)
            + QStringLiteral(") - Bluetooth state: poweredOn"));
    isScanning = true;
    isRunning = true;
    // The discovery handler walks the manager's whole list, so leftovers from an earlier run would
    // be reported as new finds if they were not cleared before the observer is added.
    discoveredPeripherals.clear();
    peripheralRSSIs.clear();
    bleManager->peripherals.clear();
    bleManager->RSSIs.clear();
    lastKnownPeripheralCount = 0;
    // The session owns the observer token and the timers, so their callbacks capture it weakly; a
    // strong capture could keep the session alive through its own callback.
    std::weak_ptr<ScannerSession> weak = weak_from_this();
    discoveryObserver_
        = NotificationCenter::shared().addObserver(Notifications::didDiscoverBLEdevices, [weak](const Notification&) {
              if (auto self = weak.lock())
                  self->handleDeviceDiscovered();
          });
    postStatus(ConnectionStatusTexts::scanning);
    postDevices({});
    if (namelessFallback) {
        logScanner(LogLevel::essential, QStringLiteral("ScannerSession: ⚠️ NAMELESS FALLBACK scan"));
        startNamelessFallbackScan();
        return;
    }
    logScanner(LogLevel::important, QStringLiteral("ScannerSession: starting PERSISTENT scan with all services"));
    startPersistentScan();
    setupForegroundTimers();
    schedulePeriodicScanRestart();
}

void ScannerSession::startPersistentScan()
{
    const auto& services = DongleIdentity::dongleServiceUUIDs();
    logScanner(LogLevel::important,
        QStringLiteral("ScannerSession: Starting persistent scan with %1 services").arg(services.size()));
    QStringList texts;
    for (const auto& u : services)
        texts << u.uuidString();
    logScanner(LogLevel::debug, QStringLiteral("Services: [") + texts.join(QStringLiteral(", ")) + QStringLiteral("]"));
    if (bleManager->centralManager)
        bleManager->centralManager->scanForPeripherals(services, false);
}

// Passes no service filter, so unrelated devices come in too and acceptsInNamelessFallback has to
// sort them out. This path sets its own timers and gets no periodic restart.
void ScannerSession::startNamelessFallbackScan()
{
    if (bleManager->centralManager)
        bleManager->centralManager->scanForPeripherals(std::nullopt, true);
    setupForegroundTimers();
}

void ScannerSession::setupForegroundTimers()
{
    std::weak_ptr<ScannerSession> weak = weak_from_this();
    if (scanTimer)
        scanTimer->invalidate();
    scanTimer = Timer::scheduled(maxScanDuration, false, [weak]() {
        if (auto self = weak.lock())
            self->handleScanTimeout();
    });
    if (noNewDiscoveryTimer)
        noNewDiscoveryTimer->invalidate();
    noNewDiscoveryTimer = Timer::scheduled(noNewDiscoveryTimeout, false, [weak]() {
        if (auto self = weak.lock())
            self->handleNoNewDiscoveryTimeout();
    });
    logScanner(LogLevel::debug, QStringLiteral("ScannerSession: Foreground timers set up"));
}

void ScannerSession::schedulePeriodicScanRestart()
{
    if (scanRestartTimer)
        scanRestartTimer->invalidate();
    std::weak_ptr<ScannerSession> weak = weak_from_this();
    scanRestartTimer = Timer::scheduled(scanRestartInterval, true, [weak]() {
        auto self = weak.lock();
        if (!self || !self->isScanning || !self->discoveredPeripherals.empty())
            return;
        logScanner(
            LogLevel::important, QStringLiteral("ScannerSession: Periodic scan restart (defeats duplicate filter)"));
        self->stopCentralScan();
        // The scan may end during the 0.3 s pause, so the session and isScanning are checked
        // again; otherwise the central would start scanning for a run that is over.
        MainQueue::after(scanRestartDelay, [weak]() {
            auto again = weak.lock();
            if (again && again->isScanning)
                again->startPersistentScan();
        });
    });
}

// One match, by advertised service or by name, is enough. A peripheral without a name can pass
// only by its service, and one whose services are not recorded only by its name. "My VOLTARO 2"
// passes on the entry "Voltaro".
bool ScannerSession::acceptsInNamelessFallback(const std::shared_ptr<BlePeripheral>& peripheral) const
{
    bool uuidMatch = false;
    if (const auto advertised = bleManager->advertisedServiceUUIDs(peripheral->identifier())) {
        const auto& dongle = DongleIdentity::dongleServiceUUIDs();
        uuidMatch = std::any_of(advertised->begin(), advertised->end(), [&](const BleUuid& u) {
            return std::any_of(
                dongle.begin(), dongle.end(), [&](const BleUuid& d) { return d.uuidString() == u.uuidString(); });
        });
    }
    const QString name = peripheral->name().value_or(QString());
    bool nameMatch = false;
    if (!name.isEmpty())
        nameMatch = std::any_of(modelNames().begin(), modelNames().end(),
            [&](const QString& model) { return name.contains(model, Qt::CaseInsensitive); });
    if (nameMatch || uuidMatch) {
        logScanner(LogLevel::important,
            QStringLiteral("ScannerSession: NAMELESS FALLBACK accepted '") + name + QStringLiteral("' (uuidMatch:")
                + boolText(uuidMatch) + QStringLiteral(" nameMatch:") + boolText(nameMatch) + QStringLiteral(")"));
        return true;
    }
    logScanner(LogLevel::debug,
        QStringLiteral("ScannerSession: NAMELESS FALLBACK rejected non-Voltaro '") + name + QStringLiteral("'"));
    return false;
}

void ScannerSession::handleDeviceDiscovered()
{
    // A report may end the session; keep it alive until the pass is over.
    const auto self = shared_from_this();
    // Copies, because the delegate may stop the session during the loop, and cleanup would then
    // empty the manager's lists under the iteration. Entry i of the second list is read as the
    // signal strength of peripheral i.
    const auto snapshot = bleManager->peripherals;
    const auto rssis = bleManager->RSSIs;
    const int n = static_cast<int>(snapshot.size());
    const int before = lastKnownPeripheralCount;
    if (before < n)
        lastDiscoveryTime = Clock::now();
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        const auto& p = snapshot[i];
        const bool known = std::any_of(discoveredPeripherals.begin(), discoveredPeripherals.end(),
            [&](const auto& d) { return d->identifier() == p->identifier(); });
        if (known)
            continue;
        // A rejected peripheral is not remembered, so it is tested again at the next notification
        // and can still pass once its name or services are known.
        if (inNamelessFallbackMode && !acceptsInNamelessFallback(p))
            continue;
        // Stored before the delegate hears of it, so that a pass started from inside the callback
        // finds the device known and does not report it twice.
        discoveredPeripherals.push_back(p);
        // The reading dates from the moment of acceptance and is not refreshed by later passes. A
        // peripheral with no entry at its index is reported with -100.
        if (i < rssis.size())
            peripheralRSSIs.insert(p->identifier(), rssis[i]);
        const int rssi = peripheralRSSIs.value(p->identifier(), -100);
        if (auto d = delegate.lock())
            d->scannerSessionDidDiscoverDevice(*this, p, rssi);
        logScanner(LogLevel::debug,
            QStringLiteral("ScannerSession: Discovered ") + p->name().value_or(QStringLiteral("Unknown"))
                + QStringLiteral(" RSSI: ") + QString::number(rssi));
    }
    // The count covers the manager's whole list, rejected peripherals included. With 3 listed and
    // 1 accepted it becomes 3, and another notification with 3 does not prolong the quiet period.
    if (lastKnownPeripheralCount < n)
        lastKnownPeripheralCount = n;
    // Growth of the list starts a fresh 6 s. scanTimer is null if the delegate ended the run in
    // the loop above, and then no new timer is started.
    if (before < n && scanTimer) {
        if (noNewDiscoveryTimer)
            noNewDiscoveryTimer->invalidate();
        std::weak_ptr<ScannerSession> weak = weak_from_this();
        noNewDiscoveryTimer = Timer::scheduled(noNewDiscoveryTimeout, false, [weak]() {
            if (auto s = weak.lock())
                s->handleNoNewDiscoveryTimeout();
        });
    }
    std::vector<DiscoveredDevice> devices;
    const auto& icons = AppContext::current().require<DeviceIconNaming>();
    for (const auto& p : discoveredPeripherals)
        devices.push_back(DiscoveredDevice {p->identifier(), p, p->name().value_or(QStringLiteral("Unknown Voltaro")),
            icons.deviceIconName(p->identifier())});
    postDevices(std::move(devices));
}

void ScannerSession::handleScanTimeout()
{
    const auto self = shared_from_this();
    logScanner(LogLevel::debug, QStringLiteral("ScannerSession: Scan timeout reached"));
    stopCentralScan();
    for (auto* timer : {&scanTimer, &noNewDiscoveryTimer}) {
        if (*timer) {
            (*timer)->invalidate();
            timer->reset();
        }
    }
    if (discoveredPeripherals.empty()) {
        logScanner(LogLevel::important, QStringLiteral("ScannerSession: Scan timeout with no devices found"));
        if (isManualScan) {
            if (auto d = delegate.lock())
                d->scannerSessionDidComplete(*this, {});
        } else {
            // Only an automatic scan looks at the battery: an empty result is a failure while
            // charging, and a plain completion otherwise or without a battery manager. Cached
            // values at least 0.5 s old are refreshed first; those 0.3 s old are used as they are.
            bool charging = false;
            if (batteryManager) {
                if (Clock::now().timeIntervalSince(batteryManager->lastCacheUpdateTime()) >= 0.5)
                    batteryManager->updateCachedValues();
                charging = batteryManager->cachedIsCharging();
            }
            if (charging)
                reportFailure(QStringLiteral("no devices found while charging"));
            else if (auto d = delegate.lock())
                d->scannerSessionDidComplete(*this, {});
        }
        postStatus(ConnectionStatusTexts::noDevicesFound);
    }
    // Found devices reach the delegate through this call. If a callback above has cancelled the
    // session, isScanning is false and it returns at once.
    stopScanning();
}

void ScannerSession::handleNoNewDiscoveryTimeout()
{
    if (!isScanning)
        return;
    const auto self = shared_from_this();
    logScanner(LogLevel::debug,
        QStringLiteral("ScannerSession: No new discoveries for ") + swiftDescription(noNewDiscoveryTimeout)
            + QStringLiteral("s"));
    // With nothing found the scan goes on to the 15 s limit, or until a discovery starts a new
    // quiet timer. A single device at 8 s ends the run at 14 s; one at 10 s leaves it to the
    // limit, since 16 s lies beyond.
    if (discoveredPeripherals.empty())
        return;
    logScanner(LogLevel::important,
        QStringLiteral("ScannerSession: Stopping scan early with %1 devices").arg(discoveredPeripherals.size()));
    stopScanning();
}

// isScanning is cleared before the delegate is called, so a nested call returns at once. The
// caller must hold a shared_ptr to the session, because cleanup still runs after the callback.
void ScannerSession::stopScanning()
{
    if (!isScanning)
        return;
    logScanner(LogLevel::important, QStringLiteral("ScannerSession: Stopping scan"));
    isScanning = false;
    stopCentralScan();
    invalidateTimers();
    // A copy, since a delegate that cancels in the callback empties discoveredPeripherals while
    // the result is still in use.
    const auto result = discoveredPeripherals;
    logScanner(LogLevel::important,
        QStringLiteral("ScannerSession: Scan complete with %1 devices from 0 batch(es)").arg(result.size()));
    if (auto d = delegate.lock())
        d->scannerSessionDidComplete(*this, result);
    // isRunning is still true here, so this stops the central's scan once more and empties the
    // manager's lists; a follow-up run has to start after this point.
    cleanup();
}

// Unlike stopScanning, this does not return early on an idle session, so an available central is
// told to stop in any case.
void ScannerSession::cancel()
{
    logScanner(LogLevel::debug, QStringLiteral("ScannerSession: Cancelling scan"));
    isScanning = false;
    isRunning = false;
    stopCentralScan();
    logScanner(LogLevel::debug, QStringLiteral("ScannerSession: Explicitly stopped BLE scan in cancel()"));
    cleanup();
}

// Can be repeated: with both flags false the central is left alone and the rest only resets state.
// The two peripheral lists belong to the manager, so clearing them affects its other readers as
// well.
void ScannerSession::cleanup()
{
    logScanner(LogLevel::debug, QStringLiteral("ScannerSession: Starting cleanup"));
    if (isScanning || isRunning) {
        stopCentralScan();
        logScanner(LogLevel::debug, QStringLiteral("ScannerSession: Explicitly stopped scan during cleanup"));
    }
    discoveryObserver_.reset();
    logScanner(LogLevel::debug, QStringLiteral("ScannerSession: Removed notification observers"));
    invalidateTimers();
    inNamelessFallbackMode = false;
    if (bleManager) {
        bleManager->peripherals.clear();
        bleManager->RSSIs.clear();
    }
    logScanner(
        LogLevel::important, QStringLiteral("ScannerSession: Cleared BLEManager peripheral arrays for clean state"));
    discoveredPeripherals.clear();
    peripheralRSSIs.clear();
    lastKnownPeripheralCount = 0;
    isScanning = false;
    isRunning = false;
    logScanner(LogLevel::important, QStringLiteral("ScannerSession: Cleanup complete - session fully destroyed"));
}

} // namespace voltaro
