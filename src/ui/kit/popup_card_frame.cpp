/*
 * Sizes, centres and paints a popup card around the widget it is given. Resizes, new insets, a
 * changed width limit and layout requests from the content or footer all end in relayout, which
 * measures both parts at the card's width, gets a height from layout and places them. cardRect
 * reads that placement back and paintEvent draws from it, so painting relies on relayout having
 * run.
 */
#include "ui/kit/popup_card_frame.h"

#include "ui/kit/painting.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace voltaro {

namespace {
constexpr int kRadius = 16;
constexpr int kHalo = 12;
} // namespace

PopupCardFrame::Geometry PopupCardFrame::layout(double offeredHeight, double insetTop, double insetBottom,
    double verticalMargin, double minimumCardHeight, double contentHeight)
{
    Geometry g;
    const double inset = std::max(insetTop, insetBottom);
    // The card is centred in the full height, so the larger inset is kept free at both ends.
    // Offered 600 with insets 20 and 10 and margin 8 gives 552: content of 700 overflows at 552,
    // content of 300 gets 300. Offered 200 gives 152, which the floor raises to 280, taller than
    // the frame itself.
    g.available = std::max(offeredHeight - 2 * inset - verticalMargin, minimumCardHeight);
    g.overflowing = contentHeight > g.available;
    if (contentHeight > 0)
        g.fixedHeight = std::min(g.available, contentHeight);
    return g;
}

PopupCardFrame::PopupCardFrame(
    QWidget* content, int maxWidth, int verticalMargin, int minimumCardHeight, QWidget* parent)
    : QWidget(parent)
    , content_(content)
    , maxWidth_(maxWidth)
    , verticalMargin_(verticalMargin)
    , minimumCardHeight_(minimumCardHeight)
{
    scroll_ = new QScrollArea(this);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(content_);
    scroll_->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the content's background filling on; the fill from
    // paintEvent is meant to show through.
    content_->setAutoFillBackground(false);
    content_->installEventFilter(this);
    if (auto* withFooter = dynamic_cast<PopupFooter*>(content_); withFooter && withFooter->footer()) {
        footer_ = withFooter->footer();
        footer_->setParent(this); // out of the content's layout, onto the card under it
        footer_->setAutoFillBackground(false);
        // setParent hides a widget, so the footer must be shown again.
        footer_->show();
        // Once moved, the footer's layout requests no longer pass through the content, so it is
        // watched itself.
        footer_->installEventFilter(this);
    }
}

void PopupCardFrame::setSafeAreaInsets(QMargins insets)
{
    insets_ = insets;
    relayout();
}

void PopupCardFrame::setMaxWidth(int maxWidth)
{
    if (maxWidth == maxWidth_)
        return;
    maxWidth_ = maxWidth;
    relayout();
}

QRect PopupCardFrame::cardRect() const
{
    return footer_ ? scroll_->geometry().united(footer_->geometry()) : scroll_->geometry();
}

bool PopupCardFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The content reports a new height (text wrapped, rows added): measure again.
    if ((watched == content_ || watched == footer_) && event->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::eventFilter(watched, event);
}

void PopupCardFrame::resizeEvent(QResizeEvent*)
{
    relayout();
}

void PopupCardFrame::relayout()
{
    // The halo is kept free on both sides: a frame 420 wide leaves 396, below the default limit of
    // 400.
    const int cardWidth = std::min(maxWidth_, std::max(0, width() - 2 * kHalo));
    const auto heightOf = [cardWidth](QWidget* w) {
        return w->hasHeightForWidth() ? w->heightForWidth(cardWidth) : w->sizeHint().height();
    };
    const int contentHeight = heightOf(content_);
    const int footerHeight = footer_ ? heightOf(footer_) : 0;
    geometry_ = layout(
        height(), insets_.top(), insets_.bottom(), verticalMargin_, minimumCardHeight_, contentHeight + footerHeight);
    scroll_->setVerticalScrollBarPolicy(geometry_.overflowing ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // There is no fixed height when the parts together measure zero or less; the scroll area's own
    // hint stands in.
    const int cardHeight
        = static_cast<int>(geometry_.fixedHeight.value_or(scroll_->sizeHint().height() + footerHeight));
    const QRect card((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
    scroll_->setGeometry(card.adjusted(0, 0, 0, -footerHeight));
    // QRect::bottom() is the last row inside, hence the + 1: a card at 100 with height 300 and a
    // footer of 50 puts the footer at 350, right under the scroll area.
    if (footer_)
        footer_->setGeometry(card.left(), card.bottom() + 1 - footerHeight, cardWidth, footerHeight);
    if (!geometry_.overflowing)
        scroll_->verticalScrollBar()->setValue(0); // content that fits does not move
    update();
}

void PopupCardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = Palette::current();
    const QRectF card = cardRect();
    paintSoftShadow(p, card, kRadius, withOpacity(Qt::black, 0.2), 20, QPointF(0, 10));
    paintFadedMargin(p, card, kRadius, kHalo, palette.gray);
    p.fillPath(roundedPath(card, kRadius), palette.secondaryBackground);
    // The scroll area's corners are clipped by a mask so the content keeps the rounded shape.
    scroll_->setMask(QRegion(roundedPath(QRectF(QPointF(0, 0), card.size()), kRadius).toFillPolygon().toPolygon()));
}

} // namespace voltaro
