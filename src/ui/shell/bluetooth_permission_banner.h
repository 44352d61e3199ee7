#pragma once

#include "ble/bluetooth_permission_monitor.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace voltaro {

// Tells the user why the dongle cannot be reached (access refused, Bluetooth off, no adapter), with
// a button to the desktop's Bluetooth settings where that helps. Takes no room otherwise.
class BluetoothPermissionBanner : public QWidget {
    Q_OBJECT
public:
    explicit BluetoothPermissionBanner(BluetoothPermissionMonitor& monitor, QWidget* parent = nullptr);

    void display(BluetoothAvailability availability);
    QString title() const;
    QString message() const;
    bool hasButton() const;
    QPushButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BluetoothPermissionMonitor& monitor_;
    Subscription subscription_;
    std::optional<BluetoothPermissionMonitor::BannerContent> content_;
    QWidget* card_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* button_;
};

} // namespace voltaro
