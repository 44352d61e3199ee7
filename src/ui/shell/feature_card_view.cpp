/*
 * Draws one card of the pager: a rounded panel with an icon, a title, a description and, for a
 * product, a button that opens its web page. The constructor builds the children once; afterwards
 * a new ResponsiveSize or a palette change goes through applyLayout, which works out fonts,
 * margins and fixed sizes and writes them into the children. The two local widget classes paint
 * from their public size fields, so these must agree with the fixed sizes set there. A click
 * passes through openProductURL to one opener function shared by every card in the process.
 */
#include "ui/shell/feature_card_view.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/theme.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// Returns a reference to the static, so assigning through it replaces the opener for all cards
// until it is assigned again.
FeatureCardView::UrlOpener& opener()
{
    static FeatureCardView::UrlOpener open = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); };
    return open;
}

// The icon area: the picture on a faint disc, or a symbol on a smaller disc.
class CardIcon : public QWidget {
public:
    CardIcon(const FeatureCard& card, QWidget* parent)
        : QWidget(parent)
        , card_(card)
    {
        AccessibleControl::makeDecoration(this); // the card's title says what it shows
    }
    // The unit the discs, picture, symbol and glyph scale from. Changing it alone does not resize
    // the widget: applyLayout pairs it with a fixed size of 1.2 or 0.8 times this value, the
    // diameter of the disc painted.
    double iconSize = 100;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = Palette::current().named(card_.accent);
        const QPointF c = rect().center();
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(accent, 0.1));
        // The first one set wins: picture, then symbol, then glyph. applyLayout tests productImage
        // the same way, so a change of precedence has to be made in both places.
        if (card_.productImage) {
            const double disc = 1.2 * iconSize;
            p.drawEllipse(c, disc / 2, disc / 2);
            const int s = static_cast<int>(iconSize);
            p.drawPixmap(QPointF(c.x() - s / 2.0, c.y() - s / 2.0),
                IconRegistry::pixmap(*card_.productImage, QSize(s, s), {}, devicePixelRatioF()));
        } else if (card_.systemIcon || card_.icon) {
            const double disc = 0.8 * iconSize;
            p.drawEllipse(c, disc / 2, disc / 2);
            if (card_.systemIcon) {
                // At an iconSize of 100 the disc is 80 across and the symbol 38 (38.4 cut to whole
                // pixels).
                const int s = static_cast<int>(0.32 * iconSize * 1.2);
                p.drawPixmap(QPointF(c.x() - s / 2.0, c.y() - s / 2.0),
                    IconRegistry::pixmap(*card_.systemIcon, QSize(s, s), accent, devicePixelRatioF()));
            } else {
                QFont f = font();
                // QFont does not accept a pixel size of 0, which a very small iconSize would
                // otherwise give.
                f.setPixelSize(std::max(1, static_cast<int>(0.36 * iconSize)));
                p.setFont(f);
                p.setPen(Palette::current().label);
                p.drawText(rect(), Qt::AlignCenter, *card_.icon);
            }
        }
    }

private:
    // Refers to the parent view's feature_, not a copy, so the icon must not be used beyond that
    // view.
    const FeatureCard& card_;
};

// "View Product": a small gradient capsule with a compass symbol.
class ProductButton : public QAbstractButton {
public:
    ProductButton(QColor accent, QWidget* parent)
        : QAbstractButton(parent)
        , accent_(std::move(accent))
    {
        setText(QStringLiteral("View Product"));
        setAccessibleName(text());
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    double fontSize = 12;
    // Around the text go the symbol (fontSize wide), a gap of 8 and 20 of padding at each end. The
    // last 8 in each direction is the margin paintEvent leaves around the capsule.
    QSize sizeHint() const override
    {
        QFont f = font();
        f.setPixelSize(static_cast<int>(fontSize));
        f.setWeight(QFont::DemiBold);
        const int w = QFontMetrics(f).horizontalAdvance(text()) + static_cast<int>(fontSize) + 8 + 40;
        return {w + 8, QFontMetrics(f).height() + 20 + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Leaves 4 at each side, 2 above and 6 below, room for the shadow and the focus ring.
        const QRectF body = QRectF(rect()).adjusted(4, 2, -4, -6);
        paintSoftShadow(p, body, 20, withOpacity(accent_, 0.3), 4, QPointF(0, 2));
        QLinearGradient g(body.topLeft(), body.topRight());
        g.setColorAt(0, accent_);
        g.setColorAt(1, withOpacity(accent_, 0.8));
        p.fillPath(roundedPath(body, 20), g);
        QFont f = font();
        f.setPixelSize(static_cast<int>(fontSize));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        // White on the yellow and green accents is hard to read: dark text there.
        const QColor fg = accent_.lightnessF() > 0.55 ? QColor(0x1C, 0x1C, 0x1E) : QColor(Qt::white);
        const int s = static_cast<int>(fontSize);
        const double textWidth = QFontMetricsF(f).horizontalAdvance(text());
        // Centres symbol, gap and text as one group; the text then starts s + 8 further right.
        const double x = body.center().x() - (s + 8 + textWidth) / 2;
        p.drawPixmap(QPointF(x, body.center().y() - s / 2.0),
            IconRegistry::pixmap(QStringLiteral("safari.fill"), QSize(s, s), fg, devicePixelRatioF()));
        p.setPen(fg);
        p.drawText(QRectF(x + s + 8, body.top(), textWidth + 2, body.height()), Qt::AlignVCenter, text());
        if (hasFocus())
            paintFocusRing(p, body.adjusted(-2, -2, 2, 2), 22);
    }

private:
    QColor accent_;
};

} // namespace

FeatureCardView::FeatureCardView(FeatureCard feature, QWidget* parent)
    : QWidget(parent)
    , feature_(std::move(feature))
{
    setAccessibleName(feature_.title);
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignTop);
    // Takes the member, as the constructor's argument has already been moved from.
    auto* icon = new CardIcon(feature_, this);
    iconArea_ = icon;
    column->addWidget(iconArea_, 0, Qt::AlignHCenter);
    title_ = new QLabel(feature_.title, this);
    description_ = new QLabel(feature_.description, this);
    for (QLabel* l : {title_, description_}) {
        // By default QLabel guesses the format and would render text that looks like markup.
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(l);
    }
    // Only the presence of an address is checked here; its form is checked at the click.
    if (feature_.isProduct && feature_.productURL) {
        auto* button = new ProductButton(Palette::current().named(feature_.accent), this);
        connect(button, &QAbstractButton::clicked, this, [this] { openProductURL(); });
        button_ = button;
        column->addWidget(button_, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    // Gives the card a usable layout before its owner supplies a size. It comes last because
    // applyLayout touches every child made above.
    setResponsiveSize(ResponsiveSize {800, 1280, 0, 0});
}

QWidget* FeatureCardView::productButton() const
{
    return button_;
}

void FeatureCardView::setUrlOpenerForTesting(UrlOpener open)
{
    opener() = std::move(open);
}

void FeatureCardView::openProductURL()
{
    if (const auto url = feature_.viewProductURL())
        opener()(*url);
}

void FeatureCardView::setResponsiveSize(const ResponsiveSize& size)
{
    size_ = size;
    applyLayout();
}

// Safe to repeat: each value is computed afresh from size_ and the current palette, never from the
// previous result. The casts hold because the constructor alone fills iconArea_ and button_, with
// a CardIcon and a ProductButton.
void FeatureCardView::applyLayout()
{
    const double S = size_.spacing();
    const double T = size_.titleFontSize();
    const double P = size_.horizontalPadding();
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(static_cast<int>(S));
    // The card stands P clear of the pager's edges, and its content P inside its own.
    column->setContentsMargins(
        static_cast<int>(2 * P), static_cast<int>(S + 6), static_cast<int>(2 * P), static_cast<int>(S + 12));
    auto* icon = static_cast<CardIcon*>(iconArea_);
    icon->iconSize = size_.iconSize();
    const bool hasIcon = feature_.productImage || feature_.systemIcon || feature_.icon;
    // A hidden widget takes no room in the layout, so a card without an icon starts with its
    // title.
    iconArea_->setVisible(hasIcon);
    const int area = static_cast<int>(feature_.productImage ? 1.2 * size_.iconSize() : 0.8 * size_.iconSize());
    iconArea_->setFixedSize(area, area);
    const Palette& p = Palette::current();
    QFont tf = font();
    tf.setPixelSize(std::max(15, static_cast<int>(0.7 * T))); // readable in small windows
    tf.setBold(true);
    title_->setFont(tf);
    // At most two lines of title.
    title_->setMaximumHeight(QFontMetrics(tf).lineSpacing() * 2 + 2);
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, p.label);
    title_->setPalette(tp);
    QFont df = font();
    // The floors matter in small windows: with T at 16, half is 8, so the description uses 12, and
    // the title uses 15 instead of 11.
    df.setPixelSize(std::max(12, static_cast<int>(0.5 * T)));
    description_->setFont(df);
    QPalette dp = description_->palette();
    dp.setColor(QPalette::WindowText, p.secondaryLabel);
    description_->setPalette(dp);
    if (button_) {
        // The font size must be set first, since sizeHint measures the text with it.
        static_cast<ProductButton*>(button_)->fontSize = std::max(10.0, 0.45 * T);
        button_->setFixedSize(button_->sizeHint());
    }
    update();
}

void FeatureCardView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The labels hold copies of the palette's colours, so these have to be written again.
    // applyLayout sets palettes on the labels only; setting one on this widget would bring control
    // back here.
    if (event->type() == QEvent::PaletteChange)
        applyLayout();
}

void FeatureCardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double P = size_.horizontalPadding();
    const QColor accent = Palette::current().named(feature_.accent);
    // The sides are inset by P, half of the layout's side margin. With P at 64 in a view 800 wide,
    // the panel runs from 64 to 736 and the content from 128 to 672. Above and below, the margins
    // of S + 6 and S + 12 less the 2 and 8 here both leave S + 4 inside the panel.
    const QRectF card = QRectF(rect()).adjusted(P, 2, -P, -8);
    paintSoftShadow(p, card, 20, withOpacity(accent, 0.1), 10, QPointF(0, 5));
    p.fillPath(roundedPath(card, 20), Palette::current().secondaryBackground);
    p.strokePath(roundedPath(card, 20), QPen(withOpacity(accent, 0.2), 1));
}

} // namespace voltaro
