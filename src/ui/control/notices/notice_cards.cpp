/*
 * Implements two notice cards that combine child widgets with a hand-painted surface. Both take
 * their data through setInputs and restyle on a theme change. The scheduler card keeps its
 * widgets, updates them in restyle and reports taps through act. The limiter card throws its
 * content away and rebuilds it in refresh, from a look chosen by the current limiter state. Its
 * paintEvent then finds the badge and mode tag among the rebuilt widgets, so the structure made in
 * refresh and the lookups in paintEvent must change together.
 */
#include "ui/control/notices/notice_cards.h"

#include "ui/control/notices/hardware_limiter_status_look.h"
#include "ui/control/notices/scheduler_notice_texts.h"
#include "ui/control/popups/current_engine.h"
#include "ui/control/popups/popup_widgets.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// Empties a layout with everything in it. The widgets belong to the card, not to the layout, so
// deleting the items alone would leave them on screen.
void clearLayout(QLayout* layout)
{
    // takeAt detaches the item and hands over its ownership, and returns null once the layout is
    // empty. A spacer has neither widget nor layout and only the item is deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deleted at once and not later, so a lookup by object name after the rebuild cannot find
        // the old widget.
        if (QWidget* w = item->widget())
            delete w;
        else if (QLayout* l = item->layout())
            clearLayout(l); // the item is the layout itself, deleted below
        delete item;
    }
}

} // namespace

// --- Scheduler notice ---

SchedulerNotificationCard::SchedulerNotificationCard(QWidget* parent)
    : ControlCard(parent)
{
    using namespace PopupWidgets;
    const Palette& p = Palette::current();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Charging Scheduler"));
    // Gives assistive tools the same action as a click or key press. The callback act may be
    // unset, so each of the three routes tests it.
    AccessibleControl::make(this, AccessibleControl::Kind::button, [this] {
        if (act)
            act(QStringLiteral("onTap"));
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 18); // the shadow takes the last 10
    column->setSpacing(8);
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    icon_ = new QLabel(this);
    icon_->setFixedSize(42, 42);
    row->addWidget(icon_);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    heading_ = label(QStringLiteral("Charging Scheduler"), 17, QFont::Bold, p.label, this);
    title_ = label({}, 14, QFont::Medium, p.secondaryLabel, this);
    texts->addWidget(heading_);
    texts->addWidget(title_);
    row->addLayout(texts);
    row->addStretch(1);
    column->addLayout(row);
    hint_ = label(QStringLiteral("Drag to Dismiss"), 13, QFont::Normal, p.secondaryLabel, this);
    hint_->setAlignment(Qt::AlignCenter);
    column->addWidget(hint_);
    followTheme(this);
    theme_ = Theme::shared().resolved.subscribe([this](const ColorScheme&) { restyle(); });
}

void SchedulerNotificationCard::setInputs(const QVariantMap& inputs)
{
    // A missing key reads as 0 seconds and not in progress, because an invalid QVariant converts
    // to zero and false.
    seconds_ = inputs.value(QStringLiteral("seconds")).toLongLong();
    inProgress_ = inputs.value(QStringLiteral("inProgress")).toBool();
    restyle();
}

QString SchedulerNotificationCard::titleText() const
{
    return title_->text();
}

// Recomputes all that depends on the seconds or the theme. Both can change the accent, which is
// baked into the icon's pixmap and used by paintEvent, hence the new pixmap and the repaint.
void SchedulerNotificationCard::restyle()
{
    accent_ = Palette::current().named(SchedulerNoticeTexts::accentColorName(seconds_));
    title_->setText(SchedulerNoticeTexts::titleText(seconds_, inProgress_));
    // The title changes with the inputs while the accessible name stays fixed, so the description
    // carries the current text.
    setAccessibleDescription(title_->text());
    icon_->setPixmap(
        IconRegistry::pixmap(QStringLiteral("calendar.badge.clock"), QSize(18, 18), accent_, devicePixelRatioF()));
    icon_->setAlignment(Qt::AlignCenter);
    update();
}

// At 399 px the heading is 15 px and the title 12 px; from 400 px on they are 17 px and 14 px.
void SchedulerNotificationCard::resizeEvent(QResizeEvent*)
{
    // Narrow windows take the smaller type.
    const bool narrow = width() < 400;
    QFont h = heading_->font();
    h.setPixelSize(narrow ? 15 : 17);
    heading_->setFont(h);
    QFont t = title_->font();
    t.setPixelSize(narrow ? 12 : 14);
    title_->setFont(t);
}

void SchedulerNotificationCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card is drawn smaller than the widget, with the most room at the bottom because the
    // shadow is shifted 4 px down.
    const QRectF card = QRectF(rect()).adjusted(4, 2, -4, -8);
    paintSoftShadow(p, card, 14, withOpacity(accent_, 0.2), 8, QPointF(0, 4));
    paintGlassCard(p, card, 14, accent_, Theme::shared().scheme());
    QLinearGradient border(card.topLeft(), card.bottomRight());
    border.setColorAt(0, withOpacity(accent_, 0.3));
    border.setColorAt(1, withOpacity(accent_, 0.1));
    p.setPen(QPen(QBrush(border), 1));
    p.drawPath(roundedPath(card, 14));
    // The icon's ring and glow behind the symbol.
    const QPointF centre = icon_->geometry().center() + QPointF(0.5, 0.5);
    QRadialGradient glow(centre, 18);
    glow.setColorAt(0, withOpacity(accent_, 0.25));
    glow.setColorAt(1, withOpacity(accent_, 0.08));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    // The glow is painted here and the symbol is a child widget, which Qt draws after its parent,
    // so the symbol ends up on top.
    p.drawEllipse(centre, 18, 18);
    QLinearGradient ring(centre - QPointF(21, 21), centre + QPointF(21, 21));
    ring.setColorAt(0, withOpacity(accent_, 0.5));
    ring.setColorAt(1, withOpacity(accent_, 0.15));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(ring), 2));
    // Radius 20 plus half of the 2 px pen makes 21, half of the icon label's 42 px. The three
    // sizes belong together.
    p.drawEllipse(centre, 20, 20);
    if (hasFocus())
        paintFocusRing(p, card, 14);
}

void SchedulerNotificationCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Acts on release, and only if the pointer is still over the card, so a press can be abandoned
    // by dragging off it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && act)
        act(QStringLiteral("onTap"));
}

void SchedulerNotificationCard::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && act) {
        // A held key acts once: its repeats are consumed without calling act again.
        if (!event->isAutoRepeat())
            act(QStringLiteral("onTap"));
        return;
    }
    // Other keys, and the activation keys while act is unset, keep the base class's handling.
    ControlCard::keyPressEvent(event);
}

// --- Hardware limiter status ---

HardwareLimiterStatusCard::HardwareLimiterStatusCard(QWidget* parent)
    : ControlCard(parent)
    , column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(18, 16, 18, 24);
    column_->setSpacing(12);
    theme_ = Theme::shared().resolved.subscribe([this](const ColorScheme&) { refresh(); });
}

// Only the extra text is an input. Who controls charging is asked anew in refresh, so each call
// also picks up a changed limiter state.
void HardwareLimiterStatusCard::setInputs(const QVariantMap& inputs)
{
    text_ = inputs.value(QStringLiteral("text")).toString();
    refresh();
}

// Answers for the state found by the last refresh, so it agrees with the widgets on display.
QString HardwareLimiterStatusCard::title() const
{
    return HardwareLimiterStatusLook::forLimiter(hardware_).title;
}

bool HardwareLimiterStatusCard::showsExtraLine() const
{
    return HardwareLimiterStatusLook::showsExtraText(text_, title());
}

void HardwareLimiterStatusCard::refresh()
{
    using namespace PopupWidgets;
    // Stored before anything is built, because title() and showsExtraLine() below depend on it.
    hardware_ = hardwareLimiterActive();
    const auto look = HardwareLimiterStatusLook::forLimiter(hardware_);
    const Palette& p = Palette::current();
    const QColor tint = p.named(look.tint);
    // The labels have their colours and texts fixed at creation, so each refresh starts from an
    // empty column.
    clearLayout(column_);
    setAccessibleName(look.title);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* badge = icon(look.badgeSymbol, 18, tint, this);
    badge->setFixedSize(40, 40);
    // The badge must remain the header's first item, and the header the column's first: paintEvent
    // reaches it by these positions.
    header->addWidget(badge);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(label(look.title, 16, QFont::Bold, p.label, this));
    auto* subtitle = label(look.subtitle, 13, QFont::Medium, p.secondaryLabel, this, true);
    // Limits the subtitle to two lines: with a line spacing of 16 px the height is at most 34 px.
    subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 2 + 2);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto* mode = new QVBoxLayout();
    mode->setSpacing(4);
    mode->addSpacing(14); // the dot is painted above the tag
    auto* tag = label(look.modeTag, 10, QFont::Bold, tint, this);
    // paintEvent finds the tag by this name to place the mode dot.
    tag->setObjectName(QStringLiteral("modeTag"));
    mode->addWidget(tag, 0, Qt::AlignHCenter);
    header->addLayout(mode);
    column_->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    // A frame without a style draws no background of its own; the fill takes the Window colour set
    // below and makes the line visible.
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, withOpacity(tint, 0.3));
    divider->setPalette(dp);
    AccessibleControl::makeDecoration(divider); // a line, nothing to hear
    column_->addWidget(divider);

    // The hardware branch lists the look's detail lines. The other one has a fixed row, as its
    // look comes with an empty list.
    if (hardware_) {
        auto* details = new QVBoxLayout();
        details->setSpacing(8);
        auto* heading = new QHBoxLayout();
        heading->setSpacing(8);
        heading->addWidget(icon(QStringLiteral("info.circle.fill"), 14, p.blue, this));
        heading->addWidget(label(QStringLiteral("Hardware Mode Details:"), 14, QFont::DemiBold, p.label, this));
        heading->addStretch(1);
        details->addLayout(heading);
        auto* lines = new QVBoxLayout();
        lines->setSpacing(4);
        for (const QString& line : look.detailLines)
            lines->addWidget(label(line, 12, QFont::Medium, p.secondaryLabel, this, true));
        details->addLayout(lines);
        column_->addLayout(details);
    } else {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        auto* active = new QVBoxLayout();
        active->setSpacing(4);
        active->addWidget(icon(QStringLiteral("checkmark.circle.fill"), 16, p.green, this), 0, Qt::AlignHCenter);
        active->addWidget(label(QStringLiteral("Active"), 11, QFont::Medium, p.green, this));
        row->addLayout(active);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(label(QStringLiteral("App Control Enabled"), 13, QFont::DemiBold, p.label, this));
        texts->addWidget(label(QStringLiteral("Smart charging with schedules, limits, and monitoring"), 11,
            QFont::Medium, p.secondaryLabel, this, true));
        row->addLayout(texts, 1);
        column_->addLayout(row);
    }
    // The text is left out when it is empty or already contains the title shown above.
    if (showsExtraLine()) {
        column_->addSpacing(8);
        auto* extra = label(text_, 12, QFont::Medium, p.secondaryLabel, this, true);
        extra->setAlignment(Qt::AlignCenter);
        extra->setObjectName(QStringLiteral("extraLine"));
        column_->addWidget(extra);
    }
    update();
}

// Uses the stored hardware_ instead of asking again, so the painted tint always matches the labels
// built by refresh. That needs a refresh before the first paint, since the badge is looked up in
// the column.
void HardwareLimiterStatusCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto look = HardwareLimiterStatusLook::forLimiter(hardware_);
    const QColor tint = Palette::current().named(look.tint);
    const QRectF card = QRectF(rect()).adjusted(4, 2, -4, -12);
    paintSoftShadow(p, card, 14, withOpacity(tint, 0.2), 10, QPointF(0, 5));
    paintGlassCard(p, card, 14, tint, Theme::shared().scheme());
    // Only the hardware look sets this flag. The band fades from clear at both sides to 10% tint
    // in the middle.
    if (look.shimmer) {
        // The band rests where its sweep ends; the sweep itself is decoration.
        QLinearGradient band(card.left(), 0, card.right(), 0);
        band.setColorAt(0, Qt::transparent);
        band.setColorAt(0.5, withOpacity(tint, 0.1));
        band.setColorAt(1, Qt::transparent);
        p.fillPath(roundedPath(card, 14), band);
    }
    // The badge circle and the glowing mode dot.
    const QRect badge = column_->itemAt(0)->layout()->itemAt(0)->geometry();
    QRadialGradient fill(QPointF(badge.center()) + QPointF(0.5, 0.5), 20);
    fill.setColorAt(0, withOpacity(tint, 0.3));
    fill.setColorAt(1, withOpacity(tint, 0.1));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The 40 px badge gives a circle of radius 20, the same as the gradient's.
    p.drawEllipse(QRectF(badge));
    if (auto* tag = findChild<QLabel*>(QStringLiteral("modeTag"))) {
        // The dot hangs above the tag: with the tag's top at 40 its centre is at 30, the halo
        // covers 22 to 38 and the core 24 to 36. The spacing put above the tag in refresh makes
        // room for it.
        const QPointF dot(tag->geometry().center().x() + 0.5, tag->geometry().top() - 10);
        p.setBrush(withOpacity(tint, 0.35));
        p.drawEllipse(dot, 8, 8);
        p.setBrush(tint);
        p.drawEllipse(dot, 6, 6);
    }
}

} // namespace voltaro
