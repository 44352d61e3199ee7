#pragma once

#include "platform/runtime/published.h"
#include "ui/scanner/known_devices_model.h"

#include <QWidget>

class QMessageBox;
class QVBoxLayout;

namespace voltaro {

// The known-dongles sheet: the remembered dongles, each forgotten with the Delete key, its
// context menu or the delete button that shows on hover, and "Clear List" behind a confirmation.
// "Done" closes the sheet. The list is read each time the sheet comes on screen.
class KnownDevicesView : public QWidget {
    Q_OBJECT
public:
    explicit KnownDevicesView(QWidget* parent = nullptr);

    KnownDevicesModel& model() { return model_; }
    // "Clear List": asks first; "Clear All" forgets the shown dongles.
    QMessageBox* requestClearAll();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    KnownDevicesModel model_;
    Subscription subscription_;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
};

} // namespace voltaro
