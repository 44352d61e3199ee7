/*
 * Builds the labels, symbol badges, layout-holding buttons and link opener from which larger
 * widgets are put together. A badge only stores what set() gives it and draws it at the next
 * paint, while a button takes its size from the layout that row() or column() installs and paints
 * beneath the widgets in it. Keys that a button does not use for activation are passed on, so the
 * surrounding screen can handle navigation.
 */
#include "ui/help/help_widget_parts.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/scheme_colors.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace voltaro {

// Mint and teal are fixed values, the same in each scheme; the other colours are looked up in the
// palette current at the time of the call. The result is a plain value, so it has to be fetched
// again after a scheme change.
QColor contentQColor(ContentColor color)
{
    const Palette& p = Palette::current();
    switch (color) {
    case ContentColor::mint:
        return QColor(0, 199, 190);
    case ContentColor::teal:
        return QColor(48, 176, 199);
    case ContentColor::secondary:
        return p.secondaryLabel;
    default:
        return p.named(contentColorName(color));
    }
}

std::vector<QColor> contentQColors(const std::vector<ContentColor>& colors)
{
    std::vector<QColor> out;
    out.reserve(colors.size());
    for (ContentColor c : colors)
        out.push_back(contentQColor(c));
    return out;
}

QLabel* helpLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
    // Inside a button a label would take the button's text role; it keeps its own colour.
    label->setForegroundRole(QPalette::WindowText);
    // An invalid colour, such as a default QColor, leaves the label with the palette it already
    // has.
    if (color.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
    }
    return label;
}

SymbolBadge::SymbolBadge(int discSize, int symbolSize, QWidget* parent)
    : QWidget(parent)
    , disc_(discSize)
    , symbolSize_(symbolSize)
{
    // The symbol keeps at least one pixel of margin on each side, even with no disc: disc 0 and
    // symbol 16 give a side of 18, disc 40 and symbol 20 give 40.
    const int side = std::max(discSize, symbolSize + 2);
    setFixedSize(side, side);
    AccessibleControl::makeDecoration(this); // the text beside it says what it shows
}

void SymbolBadge::set(const QString& symbol, std::vector<QColor> discColors, const QColor& symbolColor)
{
    symbol_ = symbol;
    discColors_ = std::move(discColors);
    symbolColor_ = symbolColor;
    update();
}

void SymbolBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (disc_ > 0 && !discColors_.empty()) {
        const QRectF disc = QRectF(0, 0, disc_, disc_).translated(r.center() - QPointF(disc_, disc_) / 2);
        QLinearGradient g(disc.topLeft(), disc.bottomRight());
        // Stops are spread evenly from corner to corner: three colours land at 0, 0.5 and 1. A
        // single colour is handled apart because size() - 1 would make the divisor zero.
        for (std::size_t i = 0; i < discColors_.size(); ++i)
            g.setColorAt(discColors_.size() == 1 ? 0.0 : double(i) / double(discColors_.size() - 1), discColors_[i]);
        p.setPen(Qt::NoPen);
        p.setBrush(discColors_.size() == 1 ? QBrush(discColors_.front()) : QBrush(g));
        p.drawEllipse(disc);
    }
    const QPixmap pix = IconRegistry::pixmap(
        symbol_, QSize(symbolSize_, symbolSize_), SchemeColors::follow(symbolColor_), devicePixelRatioF());
    // Without a pixmap the disc still shows alone. Centring uses the logical size, since on a
    // high-density screen the pixmap holds more pixels than it covers in widget coordinates.
    if (!pix.isNull()) {
        const QSizeF size = pix.deviceIndependentSize();
        p.drawPixmap(QPointF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2), pix);
    }
}

ContentButton::ContentButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // Sized by its content like a plain widget (a button's default is a fixed height).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// The first call to row() or column() fixes the direction; later calls to either return that same
// layout. The cast relies on the button's layout being a box layout, so no other kind may be set
// on it.
QBoxLayout* ContentButton::row()
{
    if (!layout())
        new QHBoxLayout(this);
    return static_cast<QBoxLayout*>(layout());
}

QBoxLayout* ContentButton::column()
{
    if (!layout())
        new QVBoxLayout(this);
    return static_cast<QBoxLayout*>(layout());
}

// The 24 by 24 fallback applies only until a layout exists.
QSize ContentButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(24, 24);
}

QSize ContentButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(24, 24);
}

void ContentButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset leaves room for antialiased edges and the focus ring, which would
    // otherwise be cut off at the widget's border.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (paintBackground)
        paintBackground(p, r);
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Palette::current().label, 0.06));
        p.drawPath(roundedPath(r, focusRadius_));
    }
    if (hasFocus())
        paintFocusRing(p, r, focusRadius_);
}

void ContentButton::keyPressEvent(QKeyEvent* event)
{
    // Space is left to the base class. Auto-repeat is excluded so that holding Enter clicks once.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    // Arrows belong to the screen (moving between chips, paging), not to a focus hop.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // An ignored key event travels on to the parent widget; the base class would use the arrow
        // to move focus among neighbouring buttons.
        event->ignore();
        return;
    default:
        break;
    }
    QAbstractButton::keyPressEvent(event);
}

UrlOpener systemUrlOpener()
{
    // QUrl stores schemes in lower case, so an address typed with HTTPS also matches.
    return {
        [](const QUrl& url) { return url.isValid() && (url.scheme() == "https" || url.scheme() == "http"); },
        [](const QUrl& url, std::function<void(bool)> done) {
            // The result says whether the desktop accepted the request, not whether the page
            // loaded. The callback is optional and runs before this call returns.
            const bool opened = QDesktopServices::openUrl(url);
            if (done)
                done(opened);
        },
    };
}

} // namespace voltaro
