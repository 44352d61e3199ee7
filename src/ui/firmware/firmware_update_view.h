#pragma once

#include "platform/runtime/published.h"
#include "ui/firmware/firmware_update_view_model.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QLabel;

namespace voltaro {

class DeviceStage;
class UnifiedButton;

// The firmware update screen: a card with the title, the dongle's line, the device stage, the
// status, the release notes or offer, a hint, the primary action, "Close" or "Stop update", and
// the technical details; plus the two confirmations (start the update, leave during an update).
// Draws the model and writes to it only through its actions, onClose and the two dialog flags.
class FirmwareUpdateView : public QWidget {
    Q_OBJECT
public:
    explicit FirmwareUpdateView(std::shared_ptr<FirmwareUpdateViewModel> model, QWidget* parent = nullptr);
    ~FirmwareUpdateView() override;

    const std::shared_ptr<FirmwareUpdateViewModel>& model() const { return model_; }
    DeviceStage* stage() const { return stage_; }
    UnifiedButton* primaryButton() const { return primary_; }
    UnifiedButton* secondButton() const { return second_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* notesLabel() const { return notes_; }
    QLabel* hintLabel() const { return hint_; }
    QLabel* detailsLabel() const { return details_; }
    QLabel* deviceLabel() const { return device_; }
    QMessageBox* confirmation() const { return confirmation_; }

    // The close request of the window around the screen: asks first while an update runs.
    void requestClose();
    // The sheet itself is no stop: its first button shown takes the focus (none while busy).
    void focusFirstControl();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void render();
    void syncDialogs();
    void showConfirmation(bool leave);

    std::shared_ptr<FirmwareUpdateViewModel> model_;
    std::vector<Subscription> subscriptions_;
    QLabel* device_;
    DeviceStage* stage_;
    QLabel* status_;
    QLabel* notes_;
    QLabel* hint_;
    UnifiedButton* primary_;
    UnifiedButton* second_;
    QLabel* details_;
    QPointer<QMessageBox> confirmation_;
    bool confirmationIsLeave_ = false;
    bool rendering_ = false;
    bool renderQueued_ = false;
};

} // namespace voltaro
