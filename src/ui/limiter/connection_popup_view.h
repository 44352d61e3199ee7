/*
 * Declares a widget that draws a shared model's state and keeps pointers to the labels and buttons
 * it must change later. The view holds a share of the model, while its raw widget pointers carry
 * no ownership of their own. The public accessors hand out those same pointers, so a caller works
 * on the real controls and not on copies.
 */
#pragma once

#include "platform/runtime/published.h"
#include "ui/limiter/connection_popup_model.h"

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
namespace voltaro {
class ChoiceGroup;
}
class QLineEdit;

namespace voltaro {

// The connected dongle over the control screen: icon, name, type, signal strength and transmit
// power, the level selector, Disconnect / Rename / Known Devices / Reset device and a status line.
// `close` lowers the presenter's flag.
class ConnectionPopupView : public QWidget {
    Q_OBJECT
public:
    ConnectionPopupView(std::shared_ptr<ConnectionPopupEnvironment> environment, std::function<void()> close,
        QWidget* parent = nullptr);
    ~ConnectionPopupView() override;

    ConnectionPopupModel& model() { return *model_; }
    // Indexes a four-element array directly, so level must be 0 to 3; a level of 4 would already
    // read past the end.
    QPushButton* levelButton(int level) const { return levels_[level]; }
    QPushButton* renameButton() const { return rename_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* disconnectButton() const { return disconnect_; }
    QPushButton* knownDevicesButton() const { return known_; }
    QString rowValue(int row) const;
    QString statusText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void openRenameDialog();
    void openResetConfirmation();
    void openKnownDevices();

    std::shared_ptr<ConnectionPopupModel> model_;
    // Declared after model_, so it is destroyed before it: members go in reverse order, and this
    // view's share of the model is still held when the subscription ends.
    Subscription subscription_;
    bool appeared_ = false;
    QLabel* icon_ = nullptr;
    QLabel* dot_ = nullptr;
    QLabel* values_[4] = {};
    QPushButton* levels_[4] = {};
    ChoiceGroup* levelChoice_ = nullptr;
    QPushButton* disconnect_ = nullptr;
    QPushButton* rename_ = nullptr;
    QPushButton* known_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* hint_ = nullptr;
    bool renameOpen_ = false;
    bool resetOpen_ = false;
};

} // namespace voltaro
