#include "ui/control/popups/popup_widgets.h"

#include "ui/kit/icon_registry.h"
#include "ui/kit/popup_card_frame.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace voltaro {

namespace PopupWidgets {

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent, bool wrap)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    return l;
}

QLabel* icon(const QString& name, int pixelSize, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    l->setPixmap(IconRegistry::pixmap(name, QSize(pixelSize, pixelSize), color, ratio));
    l->setFixedSize(pixelSize, pixelSize);
    l->setAlignment(Qt::AlignCenter);
    l->setAccessibleName({}); // decoration only
    return l;
}

} // namespace PopupWidgets

DimmedPopup::DimmedPopup(
    QWidget* content, std::function<void()> close, double dimOpacity, int maxWidth, QWidget* parent)
    : QWidget(parent)
    , frame_(new PopupCardFrame(content, maxWidth, 24, 280, this))
    , close_(std::move(close))
    , dimOpacity_(dimOpacity)
{
    setFocusPolicy(Qt::StrongFocus);
    // Clicks on the frame outside the card reach the backdrop.
    frame_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

QRect DimmedPopup::cardRect() const
{
    return frame_->cardRect().translated(frame_->pos());
}

void DimmedPopup::setMaximumCardHeight(int height)
{
    maxCardHeight_ = height;
    resizeEvent(nullptr);
}

void DimmedPopup::resizeEvent(QResizeEvent*)
{
    QRect area = rect();
    if (maxCardHeight_ && area.height() > *maxCardHeight_ + 24) {
        const int h = *maxCardHeight_ + 24; // the frame keeps its vertical margin of 24 free
        area = QRect(0, (height() - h) / 2, width(), h);
    }
    frame_->setGeometry(area);
}

void DimmedPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * dimOpacity_)));
}

void DimmedPopup::mousePressEvent(QMouseEvent* event)
{
    if (!cardRect().contains(event->position().toPoint()) && close_)
        close_();
    event->accept();
}

} // namespace voltaro
