#pragma once

#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/date.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <vector>

namespace voltaro {

class BLEManager;
class ScannerSession;

// A scan result as the scanner screen shows it; equal when the identifiers are.
struct DiscoveredDevice {
    QUuid id;
    std::shared_ptr<BlePeripheral> peripheral;
    QString name;
    QString iconName;
    bool operator==(const DiscoveredDevice& other) const { return id == other.id; }
};

// The connection orchestration's side of a scan run.
class ScannerSessionDelegate {
public:
    virtual ~ScannerSessionDelegate() = default;
    virtual void scannerSessionDidDiscoverDevice(
        ScannerSession& session, const std::shared_ptr<BlePeripheral>& peripheral, int rssi)
        = 0;
    virtual void scannerSessionDidComplete(
        ScannerSession& session, const std::vector<std::shared_ptr<BlePeripheral>>& peripherals)
        = 0;
    // `reason` is informational only.
    virtual void scannerSessionDidFailToDiscoverDevices(ScannerSession& session, const QString& reason) = 0;
};

// What a session reads of the battery monitoring at a fruitless time-out.
class ScannerBatteryReadings {
public:
    virtual ~ScannerBatteryReadings() = default;
    virtual void updateCachedValues() = 0;
    virtual bool cachedIsCharging() const = 0;
    virtual Date lastCacheUpdateTime() const = 0;
};

// The icon of a dongle for the scanner screen; registered in the AppContext by the composition root.
class DeviceIconNaming {
public:
    virtual ~DeviceIconNaming() = default;
    virtual QString deviceIconName(const QUuid& deviceID) const = 0;
};

// One discovery run for the dongle: starts and stops scans on the BLE manager's central, accepts
// candidates from its discovery list, reports each to the delegate and ends through a 15 s
// time-out or a 6 s quiet period once something was found. One session per run.
class ScannerSession : public std::enable_shared_from_this<ScannerSession> {
public:
    static constexpr double maxScanDuration = 15.0;
    static constexpr double noNewDiscoveryTimeout = 6.0;
    static constexpr double scanRestartInterval = 25.0;
    static constexpr double scanRestartDelay = 0.3;

    static std::shared_ptr<ScannerSession> create(std::shared_ptr<BLEManager> bleManager,
        std::shared_ptr<ScannerBatteryReadings> batteryManager, bool isManualScan, QStringList prioritizedServiceUUIDs);
    ~ScannerSession();

    std::weak_ptr<ScannerSessionDelegate> delegate;
    const std::shared_ptr<BLEManager> bleManager;
    const std::shared_ptr<ScannerBatteryReadings> batteryManager;
    const bool isManualScan;
    const QStringList prioritizedServiceUUIDs; // kept for the caller; the scan always names every dongle service

    bool isScanning = false;
    bool isRunning = false;
    bool inNamelessFallbackMode = false;
    std::shared_ptr<Timer> scanTimer;
    std::shared_ptr<Timer> noNewDiscoveryTimer;
    std::shared_ptr<Timer> scanRestartTimer;
    int lastKnownPeripheralCount = 0;
    std::optional<Date> lastDiscoveryTime;
    std::vector<std::shared_ptr<BlePeripheral>> discoveredPeripherals;
    QHash<QUuid, int> peripheralRSSIs;

    void startScanning(bool namelessFallback);
    void stopScanning();
    void cancel();
    void cleanup();

    void handleDeviceDiscovered();
    void handleScanTimeout();
    void handleNoNewDiscoveryTimeout();

    // The model names a nameless-fallback run accepts, matched case-insensitively as substrings.
    static const QStringList& modelNames();

private:
    ScannerSession(std::shared_ptr<BLEManager> bleManager, std::shared_ptr<ScannerBatteryReadings> batteryManager,
        bool isManualScan, QStringList prioritizedServiceUUIDs);
    void startNamelessFallbackScan();
    void startPersistentScan();
    void setupForegroundTimers();
    void schedulePeriodicScanRestart();
    bool acceptsInNamelessFallback(const std::shared_ptr<BlePeripheral>& peripheral) const;
    void stopCentralScan();
    void invalidateTimers();
    void reportFailure(const QString& reason);

    ObserverToken discoveryObserver_;
};

} // namespace voltaro
