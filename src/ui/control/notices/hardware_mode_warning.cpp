/*
 * Builds a notice card from fixed texts and paints its surface by hand. The constructor creates
 * the widgets, applyColors colours them on a theme change, and paintEvent draws shadow,
 * background, rim and corner dot beneath them. Both take their colours from the current palette at
 * the time they run, so nothing but the label styles has to be renewed.
 */
#include "ui/control/notices/hardware_mode_warning.h"

#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace voltaro {

namespace {

constexpr int kMargin = 12; // room for the shadow and the corner dot

QLabel* badge(const QString& text, QWidget* parent)
{
    auto* label = cardLabel(text, 11, QFont::Medium, parent);
    label->setContentsMargins(8, 3, 8, 3);
    return label;
}

// Text and background share one colour, the background at 15% opacity. HexArgb is needed to carry
// that opacity into the style sheet; the default colour name drops it.
void styleBadge(QLabel* label, const QColor& color)
{
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; }")
                             .arg(color.name(QColor::HexArgb), withOpacity(color, 0.15).name(QColor::HexArgb)));
}

} // namespace

HardwareModeWarning::HardwareModeWarning(QWidget* parent)
    : ControlCard(parent)
{
    // The area between the painted card and the widget's edge must stay see-through, as the shadow
    // fades out there.
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Hardware Mode Active"));
    auto* row = new QHBoxLayout(this);
    // The layout counts from the widget's edge, the card from kMargin inside it. So the content
    // sits 32 px from the sides of the widget, which is 20 px inside the card.
    row->setContentsMargins(kMargin + 20, kMargin + 18, kMargin + 20, kMargin + 18);
    row->setSpacing(16);
    icon_ = new SymbolView(24, 45, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    title_ = cardLabel(QStringLiteral("⚙️ Hardware Mode Active"), 17, QFont::Bold, this);
    body_ = cardLabel(QStringLiteral("Physical device is managing charging independently"), 15, QFont::Medium, this);
    body_->setWordWrap(true);
    hint_ = cardLabel(QStringLiteral("Use controls below to restore app management"), 13, QFont::Medium, this);
    hint_->setWordWrap(true);
    column->addWidget(title_);
    column->addWidget(body_);
    column->addWidget(hint_);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(12);
    hardware_ = badge(QStringLiteral("⚡ Hardware Control"), this);
    app_ = badge(QStringLiteral("App Disabled"), this);
    badges->addWidget(hardware_);
    badges->addWidget(app_);
    badges->addStretch();
    column->addLayout(badges);
    row->addLayout(column, 1);
    // The callback captures this, so the subscription is kept in a member of the card.
    theme_ = Theme::shared().resolved.subscribe([this](ColorScheme) { applyColors(); });
}

void HardwareModeWarning::applyColors()
{
    icon_->set(QStringLiteral("cpu"), cardColor(QStringLiteral("orange")), 0.2);
    setLabelColor(title_, cardColor(QStringLiteral("orange")));
    setLabelColor(body_, cardColor(QStringLiteral("primary")));
    setLabelColor(hint_, cardColor(QStringLiteral("blue")));
    styleBadge(hardware_, cardColor(QStringLiteral("green")));
    styleBadge(app_, cardColor(QStringLiteral("gray")));
    // The gradients, shadow and dot are not widgets; only a repaint gives them the new colours.
    update();
}

void HardwareModeWarning::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor orange = cardColor(QStringLiteral("orange"));
    const QColor yellow = cardColor(QStringLiteral("yellow"));
    // A widget of 400 by 140 px gets a card of 376 by 116 px at (12, 12).
    const QRectF card = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    paintSoftShadow(p, card, 14, withOpacity(orange, 0.25), 12, QPointF(0, 6));
    p.setPen(Qt::NoPen);
    // The palette background goes down first, because the gradient is at most 10% opaque and would
    // let the shadow show through.
    p.setBrush(Palette::current().background);
    p.drawPath(roundedPath(card, 14));
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0, withOpacity(orange, 0.08));
    fill.setColorAt(0.5, withOpacity(yellow, 0.06));
    fill.setColorAt(1, withOpacity(orange, 0.1));
    p.setBrush(fill);
    p.drawPath(roundedPath(card, 14));
    QLinearGradient rim(card.topLeft(), card.bottomRight());
    rim.setColorAt(0, withOpacity(orange, 0.4));
    rim.setColorAt(0.5, withOpacity(yellow, 0.3));
    rim.setColorAt(1, withOpacity(orange, 0.4));
    p.setPen(QPen(QBrush(rim), 2));
    p.setBrush(Qt::NoBrush);
    // A 2 px pen is centred on its path. Moving the path in by 1 px, with the radius reduced to
    // 13, keeps the rim's outer edge on the card's edge.
    p.drawPath(roundedPath(card.adjusted(1, 1, -1, -1), 13));
    // The dot centred on the top-right corner, half outside the card.
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(orange, 0.3));
    // The dot reaches 10 px past the corner, within the 12 px of kMargin; a margin below 10 would
    // cut it off.
    p.drawEllipse(card.topRight(), 10, 10);
}

} // namespace voltaro
