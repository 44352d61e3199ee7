/*
 * Two message views share one label builder: a banner filled with a red gradient and a toast
 * painted as a shadowed capsule. In both, the label holds the message and the accessible name is
 * updated beside it. The toast follows the colour scheme, so it sets its label colour again on a
 * palette change; the banner keeps its colours in both schemes.
 */
#include "ui/kit/message_views.h"

#include "ui/kit/painting.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace voltaro {

namespace {

// The message comes from elsewhere (the dongle, a server): always plain text.
QLabel* messageLabel(const QString& message, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text, so that markup in a message is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(message);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPixelSize(15);
    label->setFont(f);
    return label;
}

// Room left around the capsule for its shadow. The layout margins (35, 19, 35, 35) and the capsule
// inset in paintEvent() (15, 7.5, 15, 23) both derive from it and must change together: the
// difference leaves about 20 pixels beside the text and 12 above and below.
constexpr int kToastShadow = 15;

} // namespace

ErrorBannerView::ErrorBannerView(const QString& message, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    label_ = messageLabel(message, this);
    // White is set once and needs no palette handling, because the fill behind it is the light
    // scheme's red at all times.
    QPalette lp = label_->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(lp);
    row->addWidget(label_);
    setAccessibleName(message);
    // Takes the width it is offered but grows no taller than its size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void ErrorBannerView::setMessage(const QString& message)
{
    label_->setText(message);
    setAccessibleName(message);
}

QString ErrorBannerView::message() const
{
    return label_->text();
}

void ErrorBannerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // White text needs the deeper red in both schemes.
    const QColor red = Palette::of(ColorScheme::light).red;
    QLinearGradient g(QPointF(0, 0), QPointF(width(), 0));
    g.setColorAt(0, red);
    g.setColorAt(1, withOpacity(red, 0.8));
    p.fillRect(rect(), g);
}

ToastView::ToastView(const QString& message, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    // The inset of the capsule plus room for its shadow.
    row->setContentsMargins(20 + kToastShadow, 12 + kToastShadow / 2, 20 + kToastShadow, 12 + kToastShadow + 8);
    label_ = messageLabel(message, this);
    label_->setWordWrap(false); // one short line; a wrapped label in a shrinking capsule gets cut
    row->addWidget(label_);
    setAccessibleName(message);
    // Keeps a layout from stretching the capsule beyond what its message needs.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    QPalette lp = label_->palette();
    lp.setColor(QPalette::WindowText, Palette::current().label);
    label_->setPalette(lp);
}

void ToastView::setMessage(const QString& message)
{
    label_->setText(message);
    setAccessibleName(message);
    // Fits the capsule to the new text at once, without relying on a layout around the toast.
    adjustSize();
}

QString ToastView::message() const
{
    return label_->text();
}

void ToastView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A colour set on the label stays until it is replaced, unlike the capsule's colours, which
    // are read at each paint.
    if (event->type() == QEvent::PaletteChange) {
        QPalette lp = label_->palette();
        lp.setColor(QPalette::WindowText, Palette::current().label);
        label_->setPalette(lp);
    }
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = Palette::current();
    const QRectF capsule = QRectF(rect()).adjusted(kToastShadow, kToastShadow / 2.0, -kToastShadow, -kToastShadow - 8);
    // The shadow spreads 15 pixels and is shifted down by 8, so it reaches 7 above the capsule, 15
    // beside it and 23 below. That fits the insets above; a larger blur or offset would be clipped
    // at the widget's edge.
    paintSoftShadow(p, capsule, 12, withOpacity(Qt::black, 0.2), kToastShadow, QPointF(0, 8));
    // The toast floats over content: a more opaque material keeps the text readable.
    QColor fill = palette.secondaryBackground;
    fill.setAlphaF(0.94f);
    p.fillPath(roundedPath(capsule, 12), fill);
    p.strokePath(roundedPath(capsule, 12), QPen(withOpacity(palette.label, 0.2), 1.5));
}

} // namespace voltaro
