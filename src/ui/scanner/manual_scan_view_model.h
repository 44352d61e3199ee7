#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "ui/scanner/scanner_services.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class BlePeripheral;

// Drives the manual device-pick popup: its own 15 s scan for the USB-PD dongle family on the
// link's central, a copy of the peripherals and signal strengths the link has discovered, the
// hand-over of the chosen dongle to the orchestration, and the automatic flow's restart when the
// popup closes without a choice. One instance per presentation; main thread only.
class ManualScanViewModel : public std::enable_shared_from_this<ManualScanViewModel> {
public:
    static constexpr double scanDuration = 15.0;
    static constexpr int noSignalStrength = -999;

    static std::shared_ptr<ManualScanViewModel> create(std::shared_ptr<ScannerServices> services);
    ~ManualScanViewModel();
    ManualScanViewModel(const ManualScanViewModel&) = delete;
    ManualScanViewModel& operator=(const ManualScanViewModel&) = delete;

    Published<std::vector<std::shared_ptr<BlePeripheral>>> peripherals;
    Published<std::vector<int>> rssis;
    Published<bool> isScanning {false};
    bool clicked = false;

    // `peripherals` without repeated identifiers (the first occurrence wins), in order.
    std::vector<std::shared_ptr<BlePeripheral>> uniquePeripherals() const;
    // The signal strength shown with entry `index` of uniquePeripherals(), noSignalStrength when
    // the list of strengths is shorter.
    int rssiAt(std::size_t index) const;

    // What the cards of uniquePeripherals() show, in order, and how a reader hears them. Two
    // dongles are often both called "Voltaro": the identifier Known Devices shows tells them apart.
    struct CardText {
        QString name; // the advertised name, "Unknown Device" without one
        QString identity; // KnownDevicesModel::shortIdentifier ("00:00:42")
        QString status; // "Known · -60 dBm": on the known list (read afresh), the signal strength
        QString accessibleName; // "Voltaro, 00:00:42, known device"
    };
    std::vector<CardText> cardTexts() const;

    // The popup came on screen: the automatic flow is cancelled first, so that the two never
    // share (and empty) the link's one discovery list and scan filter; then the scan starts.
    void popupAppeared();
    void startManualScan();
    void stopManualScan();
    void devicesUpdated();
    void connect(const std::shared_ptr<BlePeripheral>& peripheral);
    void handleDisappear();

private:
    explicit ManualScanViewModel(std::shared_ptr<ScannerServices> services);

    std::shared_ptr<ScannerServices> services_;
    WorkItem scanTimeout_;
    ObserverToken discoveryObserver_;
};

// The card grid of the manual pick popup for a popup `width` pixels wide holding `count` cards.
struct ManualPickGrid {
    bool compact; // width below 400
    int cardWidth; // 100 compact, 120 otherwise
    int spacing; // 12 compact, 15 otherwise
    int fit; // cards that fit side by side, at least 1
    int columns; // 0: one centred row of every card; else the grid's column count (at most 3)

    static ManualPickGrid forWidth(double width, int count);
};

} // namespace voltaro
