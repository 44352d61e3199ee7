/*
 * Draws the limiter screen's labels, its on/off switch and its quick action tiles, and tells
 * screen readers what the controls show. The owner pushes state in through setOn and setContent,
 * which return early when nothing shown has changed, and clicks go back out through the stored
 * callbacks. Palette colours for the controls are looked up at paint time rather than stored. A
 * tile's value is drawn as given but spoken with its units in words.
 */
#include "ui/limiter/limiter_widgets.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace voltaro {

namespace {

// A tile's value as a reader should say it: units in words ("45.00 watts", "1 hour 5 minutes"),
// which a reader would otherwise spell out or run together ("0h5m").
QString spokenValue(const QString& value)
{
    static const QRegularExpression time(QStringLiteral("^(\\d+)h(\\d+)m$"));
    if (const auto match = time.match(value); match.hasMatch()) {
        const int hours = match.captured(1).toInt();
        const int minutes = match.captured(2).toInt();
        const auto part = [](int n, const char* one, const char* many) {
            return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
        };
        // Checked first so that "0h0m" becomes "0 minutes"; "2h0m" becomes "2 hours" and "1h1m"
        // becomes "1 hour 1 minute".
        if (hours == 0)
            return part(minutes, "minute", "minutes");
        return minutes == 0 ? part(hours, "hour", "hours")
                            : part(hours, "hour", "hours") + QLatin1Char(' ') + part(minutes, "minute", "minutes");
    }
    // The word boundary keeps the two patterns apart: in "5.02Wh" the W is followed by a letter,
    // so only the energy pattern matches and gives "5.02 watt-hours". Text with neither unit
    // passes through unchanged.
    static const QRegularExpression energy(QStringLiteral("(\\d)\\s*Wh\\b"));
    static const QRegularExpression power(QStringLiteral("(\\d)\\s*W\\b"));
    QString out = value;
    out.replace(energy, QStringLiteral("\\1 watt-hours"));
    out.replace(power, QStringLiteral("\\1 watts"));
    return out;
}

} // namespace

QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent, bool wrap)
{
    auto* label = new QLabel(parent);
    // Set before the text: by default a label guesses whether its text is rich, and a text
    // containing tags would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
    label->setWordWrap(wrap);
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    // The attribute is tested as well as the colour: a label that merely inherits an equal colour
    // must still get its own, or it would change along with its parent.
    if (label->testAttribute(Qt::WA_SetPalette) && label->palette().color(QPalette::WindowText) == color)
        return;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

LimiterSwitch::LimiterSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Hardware Limiter"));
    AccessibleControl::make(
        this, AccessibleControl::Kind::toggle, [this] { click(); }, [this] { return on_; });
    setFixedSize(sizeHint());
    // The button is not checkable, so on_ is the one record of the position, and a request the
    // owner turns down leaves nothing to undo.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle)
            onToggle(!on_);
    });
}

void LimiterSwitch::setOn(bool on)
{
    if (on == on_)
        return;
    on_ = on;
    AccessibleControl::stateChanged(this);
    update();
}

void LimiterSwitch::paintEvent(QPaintEvent*)
{
    const Palette& pal = Palette::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, 50, 30);
    // Off, the track's fill is close to the card's in both schemes: its edge in the grey that
    // reads at 3:1 on the card shows where the switch is.
    p.setPen(on_ ? QPen(Qt::NoPen) : QPen(pal.gray, 1.5));
    p.setBrush(on_ ? pal.green : pal.gray4);
    // The 1.5 pen reaches 0.75 to each side of the path; moved in by 0.25 from 0.5, its outer edge
    // falls exactly on the widget's edge at 0.
    p.drawRoundedRect(track.adjusted(0.25, 0.25, -0.25, -0.25), 15, 15);
    p.setPen(Qt::NoPen);
    // The knob's centre lies at 35.5 when on and 15.5 when off; with a radius of 13.5 that leaves
    // 1.5 between the knob and the near end of the track.
    const QPointF centre = track.center() + QPointF(on_ ? 10 : -10, 0);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(centre + QPointF(0, 1), 13.5, 13.5);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 13.5, 13.5);
    if (DisabledFocus::holdsFocus(this))
        paintFocusRing(p, track, 15.5);
}

ActionCard::ActionCard(
    QString icon, QString title, QString value, QColor color, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
{
    setMinimumHeight(140);
    setMaximumHeight(140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Connected once and reading action_ at the moment of the click, so setContent can swap the
    // action without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    setContent(icon, title, value, color, std::move(action));
}

void ActionCard::setContent(
    const QString& icon, const QString& title, const QString& value, const QColor& color, std::function<void()> action)
{
    // Function objects cannot be compared with each other, so only whether there is an action
    // counts. This has to be worked out before the move below.
    const bool same = icon == icon_ && title == title_ && value == value_ && color == color_
        && static_cast<bool>(action) == static_cast<bool>(action_);
    // Stored ahead of the early return, or a tile with unchanged text would go on calling the old
    // closure.
    action_ = std::move(action);
    // Set again on every message of the dongle: only a change is drawn.
    if (same && !accessibleName().isEmpty())
        return;
    // An empty accessible name marks a tile not yet filled, so the constructor's call gets here
    // even when its content equals the blank defaults.
    icon_ = icon;
    title_ = title;
    value_ = value;
    color_ = color;
    // A tile that opens a sheet is a button, named by its title, its value said with it; the
    // instant power tile does nothing when pressed: it is a text that says its title and value,
    // and Tab passes it by.
    const AccessibleControl* reader = AccessibleControl::of(this);
    const auto kind = action_ ? AccessibleControl::Kind::button : AccessibleControl::Kind::text;
    if (!reader || reader->kind() != kind)
        AccessibleControl::make(this, kind, [this] { click(); });
    const QString spoken = spokenValue(value);
    setAccessibleName(action_ || spoken.isEmpty() ? title : title + QStringLiteral(": ") + spoken);
    setAccessibleDescription(action_ ? spoken : QString());
    setFocusPolicy(action_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ActionCard::paintEvent(QPaintEvent*)
{
    const Palette& pal = Palette::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF card = QRectF(rect()).adjusted(6, 4, -6, -10);
    // Pressed tiles shrink a little; the instant power tile, which has no action, never does.
    if (isDown() && action_) {
        // 0.475 is half of 0.95, which keeps the centre fixed. What follows is placed from `card`,
        // so the contents move with the shrunken tile.
        const QPointF c = card.center();
        card = QRectF(
            c.x() - card.width() * 0.475, c.y() - card.height() * 0.475, card.width() * 0.95, card.height() * 0.95);
    }
    paintSoftShadow(p, card, 16, withOpacity(SchemeColors::follow(color_), 0.2), 8, QPointF(0, 4));
    paintGlassCard(p, card, 16, SchemeColors::follow(color_), Theme::shared().scheme());
    const QPointF badge(card.center().x(), card.top() + 20 + 25);
    QRadialGradient halo(badge, 25);
    halo.setColorAt(0, withOpacity(SchemeColors::follow(color_), 0.2));
    halo.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(badge, 25, 25);
    const QPixmap symbol
        = IconRegistry::pixmap(icon_, QSize(24, 24), SchemeColors::follow(color_), devicePixelRatioF());
    p.drawPixmap(QPointF(badge.x() - 12, badge.y() - 12), symbol);
    QFont tf = font();
    tf.setPixelSize(17);
    tf.setWeight(QFont::DemiBold);
    p.setFont(tf);
    p.setPen(pal.label);
    // On a tile 140 high the card spans 4 to 130, the badge centre is at 49 and the title runs
    // from 79 to 101; the value then gets 103 to 126.
    const QRectF titleRect(card.left() + 12, badge.y() + 30, card.width() - 24, 22);
    p.drawText(titleRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(tf).elidedText(title_, Qt::ElideRight, static_cast<int>(titleRect.width())));
    QFont vf = font();
    vf.setPixelSize(15);
    p.setFont(vf);
    p.setPen(pal.secondaryLabel);
    p.drawText(
        QRectF(card.left() + 12, titleRect.bottom() + 2, card.width() - 24, card.bottom() - titleRect.bottom() - 6),
        Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, value_);
    if (DisabledFocus::holdsFocus(this))
        paintFocusRing(p, card, 16);
}

} // namespace voltaro
