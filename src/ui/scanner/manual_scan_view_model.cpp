/*
 * Runs the popup's scan through ScannerServices and turns what it finds into card texts. A
 * discovery notification leads to devicesUpdated, which copies the service's lists into the
 * published members by way of the main queue; uniquePeripherals and cardTexts work from those
 * copies. startManualScan and stopManualScan bracket a timeout work item, and both connect and
 * handleDisappear go through the stop. The clicked flag carries the choice from connect to
 * handleDisappear, which then decides whether the automatic flow restarts.
 */
#include "ui/scanner/manual_scan_view_model.h"

#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/console.h"
#include "ui/scanner/known_devices_model.h"

#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace voltaro {

std::shared_ptr<ManualScanViewModel> ManualScanViewModel::create(std::shared_ptr<ScannerServices> services)
{
    // The constructor is private, so std::make_shared cannot reach it and the object is created
    // with new here.
    std::shared_ptr<ManualScanViewModel> model(new ManualScanViewModel(std::move(services)));
    // The observer is registered here and not in the constructor, because a weak pointer needs an
    // owning shared_ptr to exist first. Holding it weakly keeps the notification centre from
    // prolonging the model's life.
    const std::weak_ptr<ManualScanViewModel> weak = model;
    model->discoveryObserver_
        = NotificationCenter::shared().addObserver(Notifications::didDiscoverBLEdevices, [weak](const Notification&) {
              if (auto self = weak.lock())
                  self->devicesUpdated();
          });
    return model;
}

ManualScanViewModel::ManualScanViewModel(std::shared_ptr<ScannerServices> services)
    : services_(std::move(services))
{
}

ManualScanViewModel::~ManualScanViewModel()
{
    scanTimeout_.cancel();
}

std::vector<std::shared_ptr<BlePeripheral>> ManualScanViewModel::uniquePeripherals() const
{
    std::vector<std::shared_ptr<BlePeripheral>> unique;
    QSet<QUuid> seen;
    for (const auto& p : peripherals.get()) {
        if (!p || seen.contains(p->identifier()))
            continue;
        seen.insert(p->identifier());
        unique.push_back(p);
    }
    return unique;
}

int ManualScanViewModel::rssiAt(std::size_t index) const
{
    return index < rssis.get().size() ? rssis.get()[index] : noSignalStrength;
}

std::vector<ManualScanViewModel::CardText> ManualScanViewModel::cardTexts() const
{
    // The known list is read once per call and kept as a set, so that each card costs a lookup and
    // not another read.
    QSet<QUuid> known;
    for (const auto& device : readPreviouslyConnectedDevices())
        known.insert(device.uuid);
    const auto devices = uniquePeripherals();
    std::vector<CardText> texts;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const QUuid id = devices[i]->identifier();
        CardText text;
        text.name = devices[i]->name().value_or(QStringLiteral("Unknown Device"));
        text.identity = KnownDevicesModel::shortIdentifier(id);
        QStringList status;
        if (known.contains(id))
            status << QStringLiteral("Known");
        // A missing strength adds no part. With neither part the joined status is empty, and with
        // one part there is no separator.
        if (const int rssi = rssiAt(i); rssi != noSignalStrength)
            status << QStringLiteral("%1 dBm").arg(rssi);
        text.status = status.join(QStringLiteral(" \u00B7 "));
        text.accessibleName = known.contains(id) ? QStringLiteral("%1, %2, known device").arg(text.name, text.identity)
                                                 : QStringLiteral("%1, %2").arg(text.name, text.identity);
        texts.push_back(std::move(text));
    }
    return texts;
}

void ManualScanViewModel::popupAppeared()
{
    consoleLine(QStringLiteral("BluetoothConnectPopupView appeared. Preparing manual scan."));
    services_->cancelConnectionFlow();
    startManualScan();
}

void ManualScanViewModel::startManualScan()
{
    consoleLine(QStringLiteral("Preparing for manual scan..."));
    consoleLine(QStringLiteral("Clearing peripheral lists."));
    // An automatic scan that started since the popup opened would lose its list here: stop it.
    if (services_->scannerRunning())
        services_->cancelConnectionFlow();
    // The service's lists and the published copies are cleared together: devicesUpdated copies the
    // first into the second, so leftovers in the service would reappear with the next discovery.
    services_->clearDiscoveredLists();
    peripherals.set({});
    rssis.set({});
    consoleLine(QStringLiteral("Initializing scanner variables and starting manual scan."));
    services_->scanForPowerDeliveryDongles();
    isScanning.set(true);
    // A restart must drop the earlier timeout. Restarting 10 s into a scan would otherwise let the
    // old item end the new scan after 5 s.
    scanTimeout_.cancel();
    const std::weak_ptr<ManualScanViewModel> weak = weak_from_this();
    scanTimeout_ = MainQueue::after(scanDuration, [weak] {
        if (auto self = weak.lock())
            self->stopManualScan();
    });
}

void ManualScanViewModel::stopManualScan()
{
    scanTimeout_.cancel();
    scanTimeout_ = {};
    // The orchestration's own scan shares the central: leave it scanning for that.
    if (!services_->scannerRunning())
        services_->stopCentralScan();
    isScanning.set(false);
}

void ManualScanViewModel::devicesUpdated()
{
    const std::weak_ptr<ManualScanViewModel> weak = weak_from_this();
    // The lists are read when the posted block runs, not when the notification arrives, so the
    // copy holds whatever the service has by then.
    MainQueue::post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->peripherals.set(self->services_->discoveredPeripherals());
        self->rssis.set(self->services_->discoveredSignalStrengths());
    });
}

void ManualScanViewModel::connect(const std::shared_ptr<BlePeripheral>& peripheral)
{
    // A null peripheral leaves clicked false, so closing the popup afterwards still restarts the
    // automatic flow.
    if (!peripheral)
        return;
    const std::optional<QString> name = peripheral->name();
    // The name is the dongle's own: control characters are escaped in the console line.
    consoleLine(QStringLiteral("Connect button clicked for peripheral: ")
        + escapeControlCharacters(name.value_or(QStringLiteral("Unknown"))));
    // Set before the hand-over, so that a popup closing during connectToDeviceManually already
    // counts as a choice.
    clicked = true;
    stopManualScan();
    services_->connectToDeviceManually(peripheral, name);
}

void ManualScanViewModel::handleDisappear()
{
    consoleLine(QStringLiteral("BluetoothConnectPopupView disappeared. Clicked: ")
        + (clicked ? QStringLiteral("true") : QStringLiteral("false")));
    stopManualScan();
    if (!clicked) {
        consoleLine(QStringLiteral("Restarting automatic scanner if idle."));
        services_->startConnectionFlowIfIdle(QStringLiteral("Manual popup cancelled"), false, 0.0);
    }
    clicked = false;
}

ManualPickGrid ManualPickGrid::forWidth(double width, int count)
{
    ManualPickGrid grid {};
    grid.compact = width < 400;
    grid.cardWidth = grid.compact ? 100 : 120;
    grid.spacing = grid.compact ? 12 : 15;
    // The 40 is taken off the width first, and each card is counted with one spacing. Width 390 is
    // compact: 350 / 112 gives 3, so 3 cards make one row (columns 0) and 5 cards make a grid of
    // 3. Width 800 gives 760 / 135, so 5 fit, yet 6 cards still get 3 columns. Width 100 gives 0,
    // raised to 1.
    grid.fit = std::max(1, static_cast<int>(std::floor((width - 40) / (grid.cardWidth + grid.spacing))));
    grid.columns = grid.fit >= count ? 0 : std::min(grid.fit, 3);
    return grid;
}

} // namespace voltaro
