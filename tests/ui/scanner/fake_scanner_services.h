#pragma once

#include "platform/bluetooth/ble_peripheral.h"
#include "ui/scanner/scanner_services.h"

#include <QStringList>

namespace voltaro::test {

// The link and the orchestration as the scanner screens see them, set by the test, with every
// call the screens make recorded as one line ("startConnectionFlow Manual retry button manual").
class FakeScannerServices final : public ScannerServices {
public:
    bool linked = false;
    bool hasPeripheral = false;
    QString displayName = QStringLiteral("Voltaro");
    std::optional<int> advertisedRssi;
    bool engine = false;
    bool checker = false;
    // Serial of the verification that counts as current; empty means there is none.
    std::optional<std::uint64_t> checkerSerial;
    bool scanner = false;
    std::vector<std::shared_ptr<BlePeripheral>> peripherals;
    // Runs parallel to peripherals: rssis[i] belongs to peripherals[i], so both must grow and
    // shrink together.
    std::vector<int> rssis;
    QStringList calls;

    bool linkConnected() const override { return linked; }
    // A connected link implies a peripheral, so setting linked is enough; hasPeripheral alone
    // describes a peripheral whose link is not up.
    bool hasLinkPeripheral() const override { return hasPeripheral || linked; }
    QString connectedDeviceDisplayName() const override { return displayName; }
    QString connectedDeviceIconName() const override { return QStringLiteral("ffd6"); }
    void requestSignalStrength() override { calls << QStringLiteral("requestSignalStrength"); }
    std::optional<int> lastAdvertisedSignalStrength() const override { return advertisedRssi; }
    void cancelLinkAttempt(const QString& reason) override { calls << QStringLiteral("cancelLinkAttempt ") + reason; }
    void setIntentionalDisconnect() override { calls << QStringLiteral("setIntentionalDisconnect"); }
    void clearDiscoveredLists() override
    {
        // Both lists go in one call, otherwise a signal strength would be left without its
        // peripheral.
        calls << QStringLiteral("clearDiscoveredLists");
        peripherals.clear();
        rssis.clear();
    }
    std::vector<std::shared_ptr<BlePeripheral>> discoveredPeripherals() const override { return peripherals; }
    std::vector<int> discoveredSignalStrengths() const override { return rssis; }
    void scanForPowerDeliveryDongles() override { calls << QStringLiteral("scanForPowerDeliveryDongles"); }
    void stopCentralScan() override { calls << QStringLiteral("stopCentralScan"); }
    QString deviceIconName(const QUuid&) const override { return QStringLiteral("ffd6"); }

    bool engineRunning() const override { return engine; }
    bool checkerRunning() const override { return checker; }
    std::optional<std::uint64_t> currentCheckerSerial() const override { return checkerSerial; }
    bool scannerRunning() const override { return scanner; }
    void startConnectionFlow(const QString& reason, bool manual) override
    {
        calls << QStringLiteral("startConnectionFlow ") + reason + (manual ? " manual" : " automatic");
    }
    void startConnectionFlowIfIdle(const QString& reason, bool manual, std::optional<double> minInterval) override
    {
        // A missing interval is recorded as -1, which keeps it apart from an explicit 0.
        calls << QStringLiteral("startConnectionFlowIfIdle %1 %2 %3")
                     .arg(reason, manual ? "manual" : "automatic", QString::number(minInterval.value_or(-1)));
    }
    void cancelConnectionFlow() override { calls << QStringLiteral("cancelConnectionFlow"); }
    void connectToDeviceManually(
        const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<QString>& name) override
    {
        // toString gives lower-case hex digits; upper case makes the line match the identifiers as
        // the tests write them. A null peripheral and a missing name get their own words, so both
        // cases can be compared too.
        calls << QStringLiteral("connectToDeviceManually %1 %2")
                     .arg(peripheral ? peripheral->identifier().toString(QUuid::WithoutBraces).toUpper()
                                     : QStringLiteral("none"),
                         name.value_or(QStringLiteral("<no name>")));
    }
};

} // namespace voltaro::test
