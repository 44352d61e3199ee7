#include "ui/scanner/scanner_services.h"

#include "ble/ble_manager.h"
#include "ble/dongle_identity.h"
#include "ble/scanner_session.h"
#include "common/global_helpers.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "verify/voltaro_device_checker.h"

namespace voltaro {

namespace {

// The application's link (BLEManager) and orchestration (MainEngineService), read afresh on every
// call so that replaced engines, checkers and sessions are never held here.
class LiveScannerServices final : public ScannerServices {
public:
    bool linkConnected() const override
    {
        const auto& peripheral = BLEManager::shared().blePeripheral.get();
        return peripheral && peripheral->state() == BlePeripheralState::connected;
    }
    bool hasLinkPeripheral() const override { return BLEManager::shared().blePeripheral.get() != nullptr; }
    QString connectedDeviceDisplayName() const override { return BLEManager::shared().currentDeviceDisplayName(); }
    QString connectedDeviceIconName() const override
    {
        const auto& peripheral = BLEManager::shared().blePeripheral.get();
        return peripheral ? voltaro::deviceIconName(peripheral->identifier()) : genericDeviceIconName;
    }
    void requestSignalStrength() override
    {
        if (const auto& peripheral = BLEManager::shared().blePeripheral.get())
            peripheral->readRSSI();
    }
    std::optional<int> lastAdvertisedSignalStrength() const override
    {
        const auto& manager = BLEManager::shared();
        const auto& peripheral = manager.blePeripheral.get();
        if (!peripheral)
            return std::nullopt;
        for (std::size_t i = 0; i < manager.peripherals.size() && i < manager.RSSIs.size(); ++i)
            if (manager.peripherals[i] && manager.peripherals[i]->identifier() == peripheral->identifier())
                return manager.RSSIs[i];
        return std::nullopt;
    }
    void cancelLinkAttempt(const QString& reason) override
    {
        auto& manager = BLEManager::shared();
        if (const auto peripheral = manager.blePeripheral.get())
            manager.cancelConnectionAttempt(peripheral, reason);
    }
    void setIntentionalDisconnect() override { BLEManager::shared().intentionalDisconnect = true; }
    void clearDiscoveredLists() override
    {
        auto& manager = BLEManager::shared();
        manager.RSSIs.clear();
        manager.peripherals.clear();
    }
    std::vector<std::shared_ptr<BlePeripheral>> discoveredPeripherals() const override
    {
        return BLEManager::shared().peripherals;
    }
    std::vector<int> discoveredSignalStrengths() const override { return BLEManager::shared().RSSIs; }
    void scanForPowerDeliveryDongles() override
    {
        if (const auto& central = BLEManager::shared().centralManager)
            central->scanForPeripherals(DongleIdentity::dongleServiceUUIDs(), false);
    }
    void stopCentralScan() override
    {
        if (const auto& central = BLEManager::shared().centralManager)
            central->stopScan();
    }
    QString deviceIconName(const QUuid& deviceID) const override { return voltaro::deviceIconName(deviceID); }

    bool engineRunning() const override
    {
        const auto& engine = MainEngineService::shared().engine;
        return engine && engine->controlEngineRunning.get();
    }
    bool checkerRunning() const override
    {
        const auto& checker = MainEngineService::shared().deviceChecker;
        return checker && checker->isRunning();
    }
    std::optional<std::uint64_t> currentCheckerSerial() const override
    {
        const auto& checker = MainEngineService::shared().deviceChecker;
        return checker ? std::optional<std::uint64_t>(checker->serial()) : std::nullopt;
    }
    bool scannerRunning() const override
    {
        const auto& session = MainEngineService::shared().scannerSession;
        return session && session->isRunning;
    }
    void startConnectionFlow(const QString& reason, bool manual) override
    {
        MainEngineService::shared().startConnectionFlow(reason, manual);
    }
    void startConnectionFlowIfIdle(const QString& reason, bool manual, std::optional<double> minInterval) override
    {
        MainEngineService::shared().startConnectionFlowIfIdle(reason, manual, minInterval);
    }
    void cancelConnectionFlow() override { MainEngineService::shared().cancelConnectionFlow(); }
    void connectToDeviceManually(
        const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<QString>& name) override
    {
        MainEngineService::shared().connectToDeviceManually(peripheral, name);
    }
};

} // namespace

std::shared_ptr<ScannerServices> ScannerServices::live()
{
    return std::make_shared<LiveScannerServices>();
}

} // namespace voltaro
