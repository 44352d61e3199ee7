#pragma once

#include "platform/runtime/published.h"
#include "ui/scanner/manual_scan_view_model.h"

#include <QWidget>
#include <functional>
#include <memory>

class QVBoxLayout;

namespace voltaro {

class BlePeripheral;

// The manual device pick, shown as a cover over the tabs: its own scan, the dongles found as
// cards (arrow keys move between them, Space or a click selects, Enter connects the card), and
// Connect, Rescan, Manage Known Devices and Cancel. Escape closes it like Cancel.
class ManualConnectPage : public QWidget {
    Q_OBJECT
public:
    // `dismiss` closes the page (its presenter then destroys it).
    ManualConnectPage(
        std::shared_ptr<ScannerServices> services, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~ManualConnectPage() override;

    // Runs once when the page goes, however it goes.
    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
    ManualScanViewModel& viewModel() { return *viewModel_; }
    const std::shared_ptr<BlePeripheral>& selectedPeripheral() const { return selected_; }

    void select(const std::shared_ptr<BlePeripheral>& peripheral);
    void connectSelected();
    void rescan();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void moveFocus(int dx, int dy);

    std::shared_ptr<ScannerServices> services_;
    std::shared_ptr<ManualScanViewModel> viewModel_;
    std::function<void()> dismiss_;
    std::function<void()> onClosed_;
    std::shared_ptr<BlePeripheral> selected_;
    std::vector<Subscription> subscriptions_;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    bool appeared_ = false;
    bool rebuildPending_ = false;
    int columns_ = 1; // of the card grid, for the arrow keys
    int lastGridWidthClass_ = -1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace voltaro
