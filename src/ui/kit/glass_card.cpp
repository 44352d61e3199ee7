#include "ui/kit/glass_card.h"

#include "ui/kit/painting.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/theme.h"

#include <QPainter>

namespace voltaro {

GlassCard::GlassCard(qreal cornerRadius, QColor tint, QWidget* parent)
    : QWidget(parent)
    , radius_(cornerRadius)
    , tint_(std::move(tint))
{
}

void GlassCard::setTint(const QColor& tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    update();
}

void GlassCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The rim is centred on the edge: inset half a pixel so it is not clipped by the widget.
    paintGlassCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, SchemeColors::follow(tint_),
        Theme::shared().scheme());
    // A card that takes the focus acts as a control, and shows the focus as every control does.
    if (hasFocus())
        paintFocusRing(p, QRectF(rect()), radius_);
}

} // namespace voltaro
