/*
 * Puts the power card on a dimmed backdrop and, at each resize, picks its layout and width limit
 * from the overlay's shape.
 */
#include "ui/history/power_popup_overlay.h"

#include "ui/history/power_view_popup.h"
#include "ui/history/power_view_popup_model.h"
#include "ui/kit/popup_card_frame.h"

#include <algorithm>

namespace voltaro {

namespace {
constexpr int kPortraitWidth = 400;
constexpr int kLandscapeWidth = 680;
} // namespace

PowerPopupOverlay::PowerPopupOverlay(
    std::unique_ptr<PowerViewPopupModel> model, std::function<void()> close, QWidget* parent)
    : DimmedPopup(new PowerViewPopup(std::move(model)), std::move(close), 0.3, kPortraitWidth, parent)
    , popup_(static_cast<PowerViewPopup*>(frame()->content()))
{
    setAccessibleName(popup_->accessibleName());
}

int PowerPopupOverlay::cardMaxWidth(int width, int height)
{
    // A square area counts as portrait. 700 by 400 gives 660, 900 by 400 stops at 680.
    if (height < width)
        return std::max(0, std::min(width - 40, kLandscapeWidth));
    return kPortraitWidth;
}

void PowerPopupOverlay::resizeEvent(QResizeEvent* event)
{
    // Same test as in cardMaxWidth, so columns and width switch together.
    popup_->setLandscape(height() < width());
    frame()->setMaxWidth(cardMaxWidth(width(), height()));
    DimmedPopup::resizeEvent(event);
}

} // namespace voltaro
