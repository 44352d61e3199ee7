#pragma once

#include "platform/runtime/published.h"
#include "ui/control/popups/control_popup_layer_model.h"
#include "ui/kit/message_views.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include <QDialog>

namespace voltaro {

struct ControlScreenState;

// What the control screen shows over itself: its raised popups stacked in their fixed order, the
// toast at the bottom and the error banner at the top (both above any popup), the debug sheet
// and the rollback alert. It runs the screen's appear and disappear steps as the screen is shown
// and hidden. The popups cover the window's whole page, tab bar included, and the top one holds
// the keyboard (Tab stays in it; Escape closes it); focus moves into a popup when it opens and
// back to where it was when the last one closes.
class ControlPopupLayer : public QObject {
    Q_OBJECT
public:
    static inline const QString rollbackTitle = QStringLiteral("Car Mode Turned Off");
    static inline const QString rollbackMessage = QStringLiteral(
        "We've turned off car mode in this update. Some users left it on by mistake and saw their phones stop "
        "charging fully. You can turn it back on from the Car Mode card if you actually charge in a car or from a "
        "laptop.");

    ControlPopupLayer(ControlScreenState& state, QWidget* screen);
    ~ControlPopupLayer() override;

    ControlPopupLayerModel& model() { return model_; }
    // The popup shown for `flag`, or nullptr.
    QWidget* popup(const QString& flag) const;
    QWidget* topPopup() const;
    QWidget* layerWidget() const { return layer_; }
    ToastView* toast() const { return toast_; }
    ErrorBannerView* errorBanner() const { return banner_; }
    QDialog* debugSheet() const { return sheet_; }

    // Closes the top popup through its flag; false when none is open.
    bool closeTopPopup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPopup(const QString& flag, bool shown);
    void restack();
    void place();
    // What lies over the screen follows it when it shows and hides (when it covers more).
    void showOverScreen(bool shown);
    bool screenShown() const;
    void showDebugSheet(bool shown);
    void showRollbackAlert(bool shown);

    ControlScreenState& state_;
    QWidget* screen_;
    ControlPopupLayerModel model_;
    QWidget* covered_; // the screen, or the window's page around it
    QPointer<QWidget> layer_;
    QPointer<ToastView> toast_;
    QPointer<ErrorBannerView> banner_;
    std::map<QString, QPointer<QWidget>> popups_;
    QPointer<QWidget> held_; // the popup holding the keyboard
    QPointer<QWidget> returnFocus_;
    QPointer<QDialog> sheet_;
    bool alertOpen_ = false;
    // The screen's own type: while it is being destroyed it reports a base type, and the state
    // it owns is already gone.
    const QMetaObject* screenType_;
    // Callbacks of the sheet and the alert may come after this layer; they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<Subscription> subscriptions_;
};

} // namespace voltaro
