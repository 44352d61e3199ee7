#pragma once

#include "ui/control/popups/popup_widgets.h"

#include <functional>
#include <memory>

namespace voltaro {

class PowerViewPopup;
class PowerViewPopupModel;

// The power popup as the control screen shows it: a dimmed backdrop (a click on it closes) and
// the card, 400 wide, or in a landscape area (less high than wide) up to 680 wide with the
// charging profile in a second column.
class PowerPopupOverlay : public DimmedPopup {
    Q_OBJECT
public:
    PowerPopupOverlay(
        std::unique_ptr<PowerViewPopupModel> model, std::function<void()> close, QWidget* parent = nullptr);

    PowerViewPopup* popup() const { return popup_; }
    // The card's width limit for an area of `width` by `height`.
    static int cardMaxWidth(int width, int height);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PowerViewPopup* popup_;
};

} // namespace voltaro
