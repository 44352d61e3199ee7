/*
 * Builds the scanner screen's widgets: the status section with its spinner, changing words and
 * step row, the device cards and the promotional section. ScannerStatusStyle decides which face,
 * colours, borders and steps a state gets, and the code here turns those answers into labels,
 * layouts and painting. Colours named by string go through scannerColor, and text and icons mostly
 * through plainLabel and iconLabel. StatusSection and StepRow lay themselves out once, in their
 * constructors, from the state they are given, while DeviceCard and PromoSection read the theme
 * again at each paint.
 */
#include "ui/scanner/scanner_parts.h"

#include "common/site_address.h"
#include "platform/runtime/timer.h"
#include "platform/storage/user_defaults.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/shown_animation.h"
#include "ui/kit/theme.h"
#include "ui/kit/unified_button.h"
#include "ui/scanner/scanner_screen_model.h"
#include "ui/scanner/scanner_status_style.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace voltaro {

namespace {

// Starts from the widget's own font, so that family and other traits carry over and just size and
// weight change. Without a widget it starts from the application's default font.
QFont fontOf(const QWidget* widget, int pixelSize, QFont::Weight weight)
{
    QFont f = widget ? widget->font() : QFont();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// The layout has no owner yet: the caller must add it to another layout, which then takes it over.
// column() differs in that it installs itself on the widget it is given.
QHBoxLayout* row(int spacing)
{
    auto* l = new QHBoxLayout();
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// Word wrap, unless one word alone is wider than the line: then break anywhere, so that nothing
// of a long name is cut off.
int wrapFlag(const QFontMetrics& fm, const QString& text, int width)
{
    for (const auto& word : text.split(QLatin1Char(' ')))
        if (fm.horizontalAdvance(word) > width)
            return Qt::TextWrapAnywhere;
    return Qt::TextWordWrap;
}

} // namespace

// Teal and mint have fixed light and dark values here, accent and secondary are mapped to palette
// entries, and any other name is passed on to the palette. The result is a colour for the theme at
// the time of the call.
QColor scannerColor(const QString& name)
{
    const Palette& p = Palette::current();
    if (name == QLatin1String("teal"))
        return Theme::shared().isDark() ? QColor(0x40, 0xC8, 0xE0) : QColor(0x30, 0xB0, 0xC7);
    if (name == QLatin1String("mint"))
        return Theme::shared().isDark() ? QColor(0x63, 0xE6, 0xE2) : QColor(0x00, 0xC7, 0xBE);
    if (name == QLatin1String("accent"))
        return p.blue;
    if (name == QLatin1String("secondary"))
        return p.secondaryLabel;
    return p.named(name);
}

QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent,
    Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // dongle names and flow texts come from outside
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    // The font is derived from the parent's and not the label's, so a null parent gives the
    // application's default font at this size.
    label->setFont(fontOf(parent, pixelSize, weight));
    // The palette is copied, changed and set back, because palette() gives read access only. Just
    // the text role changes; the other roles keep their values.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

QLabel* iconLabel(const QString& name, int size, const QColor& tint, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The pixmap is requested for the parent's pixel ratio, while the label below is fixed at the
    // size in logical pixels. The icon thus takes the same room on a high-density screen.
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    label->setPixmap(IconRegistry::pixmap(name, QSize(size, size), tint, dpr));
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// --- spinner ---

SpinnerRing::SpinnerRing(int size, QColor primary, QColor secondary, QWidget* parent)
    : QWidget(parent)
    , primary_(std::move(primary))
    , secondary_(std::move(secondary))
{
    setFixedSize(size, size);
    setAccessibleName(QString());
    turn_ = new QVariantAnimation(this);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(1000);
    // Loops without end. The angles 0 and 360 look the same, so the jump back at the end of each
    // one-second turn cannot be seen.
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toDouble();
        update();
    });
    // Turns only while on screen (the ring exists only while something is in progress).
    running_ = new ShownAnimation(this, turn_);
}

bool SpinnerRing::isTurning() const
{
    return running_->isRunning();
}

void SpinnerRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = width();
    // The origin moves to the centre, so that the rotation turns the whole ring and each bar can
    // be drawn at the same place above the centre.
    p.translate(s / 2, s / 2);
    p.rotate(angle_);
    // Twelve steps of 30 degrees close the circle. Even bars take the primary colour and odd ones
    // the secondary, and opacity climbs from 0.25 at the first bar to 1.0 at the last, which gives
    // the ring its fading tail. At size 150 a bar is 9 wide and 27 high and starts 2 pixels inside
    // the edge.
    for (int i = 0; i < 12; ++i) {
        // The colours are resolved at each paint and not stored resolved, so the next frame picks
        // up whatever follow() then answers.
        QColor c = i % 2 ? SchemeColors::follow(secondary_) : SchemeColors::follow(primary_);
        c.setAlphaF(0.25f + 0.75f * static_cast<float>(i) / 11.0f);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        const qreal w = s * 0.06;
        const qreal h = s * 0.18;
        p.drawRoundedRect(QRectF(-w / 2, -s / 2 + 2, w, h), w / 2, w / 2);
        p.rotate(30);
    }
}

// --- scanning words ---

ScanningWordsLabel::ScanningWordsLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setFont(fontOf(parent, 27, QFont::DemiBold));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, scannerColor(QStringLiteral("cyan")));
    setPalette(pal);
    // Gives the label a text before it is first shown, so that its size can be worked out without
    // waiting for the timer.
    showWord();
}

ScanningWordsLabel::~ScanningWordsLabel()
{
    if (timer_)
        timer_->invalidate();
}

void ScanningWordsLabel::showWord()
{
    const auto& words = ScannerStatusStyle::scanningWords();
    setText(QStringLiteral("Scanning the ") + words[index_ % words.size()] + QStringLiteral("..."));
}

void ScanningWordsLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // Qt can send a show event again without the label having been hidden by its owner, for
    // example when a window is restored. Ending the old timer first keeps two timers from
    // advancing the words together.
    if (timer_)
        timer_->invalidate();
    // The timer's callback can outlive the label, so it goes through a QPointer, which turns null
    // when the label is destroyed.
    QPointer<ScanningWordsLabel> self(this);
    timer_ = Timer::scheduled(2.0, true, [self] {
        if (!self)
            return;
        self->index_ = (self->index_ + 1) % static_cast<int>(ScannerStatusStyle::scanningWords().size());
        self->showWord();
    });
}

void ScanningWordsLabel::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    // No timer runs while the label is hidden. The index is kept, so the next show goes on from
    // the word that was last displayed.
    if (timer_)
        timer_->invalidate();
    timer_.reset();
}

// --- status section ---

StatusSection::StatusSection(ScannerState state, const QString& statusText, const QString& subtitle,
    const std::optional<QString>& connectedDeviceIcon, bool shortScreen, QWidget* parent)
    : QWidget(parent)
{
    auto* col = column(this, 24);
    // The face decides which of the three branches below builds the upper part. The connected
    // branch dereferences the icon, so it relies on face() answering connected only when told that
    // an icon exists.
    const auto face = ScannerStatusStyle::face(state, statusText, connectedDeviceIcon.has_value());
    const auto [primaryName, secondaryName] = ScannerStatusStyle::busyColors(state, statusText);
    const QColor primary = scannerColor(primaryName);
    const QColor secondary = scannerColor(secondaryName);
    const Palette& pal = Palette::current();

    auto* faceBox = new QWidget(this);
    auto* faceCol = column(faceBox, 20);
    if (face == ScannerStatusStyle::Face::connected) {
        const bool artwork = IconRegistry::isArtwork(*connectedDeviceIcon);
        // Artwork gets more room than a symbol: 100 against 60 pixels, or 80 against 50 on a short
        // screen.
        const int size = artwork ? (shortScreen ? 80 : 100) : (shortScreen ? 50 : 60);
        faceCol->addWidget(iconLabel(*connectedDeviceIcon, size, pal.label, faceBox), 0, Qt::AlignHCenter);
        faceCol->addWidget(iconLabel(QStringLiteral("voltaro-logo"), 24, pal.label, faceBox), 0, Qt::AlignHCenter);
        auto* text = plainLabel(statusText, shortScreen ? 22 : 28, QFont::Bold, pal.green, faceBox);
        text->setObjectName(QStringLiteral("statusText"));
        text->setContentsMargins(20, 0, 20, 0);
        faceCol->addWidget(text);
    } else if (face == ScannerStatusStyle::Face::busy) {
        auto* stack = new QWidget(faceBox);
        const int ring = shortScreen ? 120 : 150;
        stack->setFixedSize(ring, ring);
        // The ring is not in a layout. It stays at the top left of a box of its own size and so
        // fills it, and the box owns it as its parent.
        new SpinnerRing(ring, primary, secondary, stack);
        auto* logo = iconLabel(QStringLiteral("voltaro-icon"), shortScreen ? 40 : 50, primary, stack);
        // The logo is created after the ring and therefore lies above it. Being outside any
        // layout, it is centred by hand: a ring of 150 and a logo of 50 put it at 50, 50.
        logo->move((ring - logo->width()) / 2, (ring - logo->height()) / 2);
        faceCol->addWidget(stack, 0, Qt::AlignHCenter);
        // While scanning, the changing words take the place of the status text, so no child named
        // statusText exists in this state. The status text still reaches a screen reader through
        // the section's accessible name, set at the end.
        if (state == ScannerState::scanning) {
            faceCol->addWidget(new ScanningWordsLabel(faceBox));
        } else {
            auto* text = plainLabel(statusText, 27, QFont::DemiBold, primary, faceBox);
            text->setObjectName(QStringLiteral("statusText"));
            text->setContentsMargins(20, 0, 20, 0);
            faceCol->addWidget(text);
        }
    } else {
        faceCol->addWidget(
            iconLabel(QStringLiteral("voltaro-logo"), shortScreen ? 96 : 120, pal.label, faceBox), 0, Qt::AlignHCenter);
        auto* text = plainLabel(statusText, shortScreen ? 20 : 22, QFont::Medium, pal.secondaryLabel, faceBox);
        text->setObjectName(QStringLiteral("statusText"));
        text->setContentsMargins(20, 0, 20, 0);
        faceCol->addWidget(text);
    }
    col->addWidget(faceBox);
    if (ScannerStatusStyle::showsSubtitle(state, subtitle)) {
        auto* sub = plainLabel(subtitle, 18, QFont::Medium, pal.secondaryLabel, this);
        sub->setObjectName(QStringLiteral("statusSubtitle"));
        sub->setContentsMargins(24, 0, 24, 0);
        col->addWidget(sub);
    }
    // Added for every state: the row hides itself when the state has no current step, and a hidden
    // widget takes no room in the layout.
    col->addWidget(new StepRow(state, this));
    setAccessibleName(statusText);
}

// --- step row ---

StepRow::StepRow(ScannerState state, QWidget* parent)
    : QWidget(parent)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(16);
    const auto current = ScannerStatusStyle::currentStep(state);
    if (!current) {
        // An explicit hide in the constructor holds when the parent is shown later. The row then
        // stays without children.
        hide();
        return;
    }
    // This stretch and the one after the loop share the spare width equally, which centres the
    // steps.
    line->addStretch(1);
    const auto& steps = ScannerStatusStyle::progressSteps();
    for (int i = 0; i < steps.size(); ++i) {
        const auto look = ScannerStatusStyle::stepLook(ScannerStatusStyle::stepStatus(i, state));
        const QColor color = scannerColor(look.color);
        auto* pair = row(5);
        pair->addWidget(iconLabel(look.symbol, 14, color, this));
        // Weight marks the current step, while the text colour depends on the look: a step whose
        // look is secondary is greyed, and the others use the normal label colour even when their
        // icon is tinted.
        auto* title = plainLabel(steps[i], 13, i == *current ? QFont::Bold : QFont::Medium,
            look.color == QLatin1String("secondary") ? Palette::current().secondaryLabel : Palette::current().label,
            this);
        // plainLabel turns wrapping on. It is turned off again here, so that a step's title stays
        // on one line beside its icon.
        title->setWordWrap(false);
        // On screen a step's progress shows just in icon, colour and weight, so it is added in
        // words for a screen reader.
        title->setAccessibleName(steps[i] + QStringLiteral(", ") + look.spoken);
        pair->addWidget(title);
        line->addLayout(pair);
    }
    line->addStretch(1);
}

// --- device card ---

DeviceCard::DeviceCard(DiscoveredDevice device, QString displayName, QString iconName, Flags flags, QWidget* parent)
    : QAbstractButton(parent)
    , device_(std::move(device))
    , displayName_(std::move(displayName))
    , iconName_(std::move(iconName))
    , flags_(flags)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(displayName_);
    setToolTip(displayName_); // a tooltip is plain text unless it looks like markup
    setText(QString());
    setMinimumSize(120, 140);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // A collapsed card starts fully transparent but still takes its place in the layout, as
    // opacity does not affect geometry.
    if (flags_.collapsed) {
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.0);
        setGraphicsEffect(fade);
    }
}

QSize DeviceCard::sizeHint() const
{
    QFont f = fontOf(this, 17, QFont::Medium);
    const QFontMetrics fm(f);
    const QRect text
        = fm.boundingRect(QRect(0, 0, 104, 1000), Qt::AlignHCenter | wrapFlag(fm, displayName_, 104), displayName_);
    // The sum is top margin, 75 for the icon area, gap, name and bottom margin, that is 111 plus
    // the name's height. A name up to 29 pixels high keeps the minimum of 140, and one of 60 gives
    // 171. The first three numbers match the offsets in paintEvent and must change with them.
    return {120, std::max(140, 12 + 75 + 12 + text.height() + 12)};
}

void DeviceCard::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    // These keys are handled here in full, without passing the event to the base class. Other
    // keys, such as Space, keep the usual button behaviour through the default case.
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Along the row, like Tab and Shift+Tab.
        if (parentWidget())
            focusNextPrevChild(event->key() == Qt::Key_Right);
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void DeviceCard::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    // Hovering changes just the scale chosen in paintEvent, so a repaint is enough and the layout
    // is left alone.
    update();
    QAbstractButton::enterEvent(event);
}

void DeviceCard::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DeviceCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::shared().isDark();
    const Palette& pal = Palette::current();
    // Pressing takes precedence over hovering: a hovered card shrinks while it is held down and
    // grows again on release.
    const qreal scale = (isDown() ? 0.95 : hovered_ ? 1.03 : 1.0);
    // The inset leaves room for the shadow and for growing on hover. A card of 120 by 140 is drawn
    // 112 by 130, and the 1.03 scale adds less than 2 pixels on each side, within the margin of 4.
    // The bottom gets 6 because the shadow is shifted down.
    const QRectF full = QRectF(rect()).adjusted(4, 4, -4, -6);
    // Moving to the centre, scaling and moving back makes the card grow and shrink about its
    // middle. The transform stays in force for the rest of the method, so icon, name and focus
    // ring scale along with the frame.
    p.translate(full.center());
    p.scale(scale, scale);
    p.translate(-full.center());

    using ScannerStatusStyle::CardBorder;
    const auto border = ScannerStatusStyle::cardBorder(flags_.isConfirmed, flags_.isTesting);
    QColor shadow = border == CardBorder::confirmed ? withOpacity(pal.green, 0.3)
        : border == CardBorder::testing             ? withOpacity(pal.cyan, 0.2)
                                                    : QColor(0, 0, 0, dark ? 76 : 20);
    paintSoftShadow(p, full, 12, shadow, border == CardBorder::plain ? 3 : 6, QPointF(0, 2));
    const QColor face = dark ? withOpacity(pal.secondaryBackground, 0.8) : withOpacity(pal.background, 0.95);
    const QPainterPath path = roundedPath(full, 12);
    p.fillPath(path, face);
    QLinearGradient stroke(full.topLeft(), full.bottomRight());
    qreal width = 0.5;
    if (border == CardBorder::confirmed) {
        stroke.setColorAt(0, withOpacity(pal.green, 0.8));
        stroke.setColorAt(1, withOpacity(pal.green, 0.6));
        width = 2;
    } else if (border == CardBorder::testing) {
        stroke.setColorAt(0, withOpacity(pal.cyan, 0.6));
        stroke.setColorAt(1, withOpacity(pal.blue, 0.6));
        width = 2;
    } else {
        const QColor base = dark ? Qt::white : Qt::black;
        stroke.setColorAt(0, withOpacity(base, 0.1));
        stroke.setColorAt(1, withOpacity(base, 0.05));
    }
    p.setPen(QPen(QBrush(stroke), width));
    p.drawPath(path);

    // Icon area: halo, icon, identity dot.
    const QPointF iconCentre(full.center().x(), full.top() + 12 + 37.5);
    // Painted before the icon, so that the glow lies behind it. The gradient fades out at radius
    // 50, and the circle ends at 48, where it is nearly transparent.
    if (ScannerStatusStyle::haloShown(flags_.isTesting, flags_.isConfirmed, flags_.isManuallyConnecting)) {
        const auto [first, second] = ScannerStatusStyle::haloColors(flags_.isConfirmed, flags_.isManuallyConnecting);
        QRadialGradient halo(iconCentre, 50);
        halo.setColorAt(0, withOpacity(scannerColor(first), 0.8));
        halo.setColorAt(0.5, withOpacity(scannerColor(second), 0.4));
        halo.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(iconCentre, 48, 48);
    }
    const bool artwork = IconRegistry::isArtwork(iconName_);
    const int iconSize = artwork ? 65 : 40;
    const QPixmap icon = IconRegistry::pixmap(iconName_, QSize(iconSize, iconSize), pal.label, devicePixelRatioF());
    p.drawPixmap(QPointF(iconCentre.x() - iconSize / 2.0, iconCentre.y() - iconSize / 2.0), icon);
    p.setPen(Qt::NoPen);
    // A dark disc one pixel lower goes first and serves as the dot's shadow.
    p.setBrush(QColor(0, 0, 0, 50));
    const QPointF dot(iconCentre.x() + 22, iconCentre.y() - 22);
    p.drawEllipse(dot + QPointF(0, 1), 9, 9);
    // The colour comes from the device's id and not its name, so it does not depend on what the
    // dongle calls itself.
    p.setBrush(ScannerStatusStyle::identityColor(device_.id));
    p.drawEllipse(dot, 9, 9);

    // Name, plain text, never cut.
    p.setPen(pal.label);
    p.setFont(fontOf(this, 17, QFont::Medium));
    // The name begins below the icon area and its gap: on a card 140 high the icon's centre is at
    // 53.5 and the text starts at 103. The rectangle reaches past the card's lower edge, so its
    // height does not limit the text; the room comes from sizeHint.
    const QRectF textRect(
        full.left() + 8, iconCentre.y() + 37.5 + 12, full.width() - 16, full.bottom() - iconCentre.y());
    p.drawText(textRect,
        Qt::AlignHCenter | Qt::AlignTop | wrapFlag(p.fontMetrics(), displayName_, int(textRect.width())), displayName_);

    // Drawn last, so that nothing painted earlier covers the ring.
    if (hasFocus())
        paintFocusRing(p, full, 12);
}

// --- promotional section ---

QString promoLink(const QString& path)
{
    // The query is appended with its own question mark, so the path passed in must not already
    // carry one. Callers pass a path that starts with a slash.
    return siteBaseURL() + path + QStringLiteral("?utm_medium=referral&utm_source=ios_app");
}

namespace {

QWidget* productCard(const char* icon, const char* title, const char* subtitle, const char* description,
    const char* price, const QString& colorName, QWidget* parent)
{
    const QColor color = scannerColor(colorName);
    const Palette& pal = Palette::current();
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("promoCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the card itself, so that the background and rounded corners do not spread
    // to the labels inside it. The colour is written with its alpha first, which keeps the opacity
    // chosen for the theme.
    card->setStyleSheet(QStringLiteral("#promoCard { background: %1; border-radius: 12px; }")
                            .arg(withOpacity(Theme::shared().isDark() ? pal.secondaryBackground : pal.background,
                                Theme::shared().isDark() ? 0.8 : 0.95)
                                     .name(QColor::HexArgb)));
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(16);
    line->addWidget(iconLabel(QLatin1String(icon), 28, color, card));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* head = row(8);
    // The title takes the spare width, which pushes the price to the right edge.
    head->addWidget(plainLabel(QLatin1String(title), 15, QFont::DemiBold, pal.label, card, Qt::AlignLeft), 1);
    head->addWidget(plainLabel(QLatin1String(price), 13, QFont::Medium, color, card, Qt::AlignRight));
    texts->addLayout(head);
    texts->addWidget(plainLabel(QLatin1String(subtitle), 13, QFont::Normal, pal.secondaryLabel, card, Qt::AlignLeft));
    texts->addWidget(
        plainLabel(QString::fromUtf8(description), 13, QFont::Normal, pal.secondaryLabel, card, Qt::AlignLeft));
    line->addLayout(texts, 1);
    return card;
}

} // namespace

PromoSection::PromoSection(std::function<void()> tryOfflineMode, QWidget* parent)
    : QWidget(parent)
{
    const Palette& pal = Palette::current();
    auto* col = column(this, 24);
    // column() sets the margins to zero, so the section's own margins have to be set after it.
    col->setContentsMargins(20, 24, 20, 24);

    auto* pitch = new QVBoxLayout();
    pitch->setSpacing(16);
    pitch->addWidget(iconLabel(QStringLiteral("voltaro-logo"), 60, pal.label, this), 0, Qt::AlignHCenter);
    pitch->addWidget(plainLabel(QStringLiteral("Don't have a Voltaro yet?"), 22, QFont::Bold, pal.label, this));
    pitch->addWidget(
        plainLabel(QStringLiteral("Join 50,000+ users protecting their batteries with intelligent charging control"),
            15, QFont::Normal, pal.secondaryLabel, this));
    col->addLayout(pitch);

    auto* products = new QVBoxLayout();
    products->setSpacing(12);
    products->addWidget(plainLabel(QStringLiteral("Choose Your Protection"), 17, QFont::DemiBold, pal.label, this));
    products->addWidget(productCard("iphone", "Voltaro C", "For Phones & Tablets", "USB-C fast charging protection",
        "from $29", QStringLiteral("blue"), this));
    products->addWidget(productCard("laptopcomputer", "Voltaro for Notebooks", "For Notebooks & Laptops",
        "High-power PD charging control", "from $49", QStringLiteral("purple"), this));
    products->addWidget(productCard("gift", "Household Pack", "Multiple Devices", "Protect all your devices",
        "from $79", QStringLiteral("green"), this));
    col->addLayout(products);

    auto* benefits = new QVBoxLayout();
    benefits->setSpacing(8);
    benefits->addWidget(plainLabel(QStringLiteral("Why Choose Voltaro?"), 17, QFont::DemiBold, pal.label, this));
    const std::pair<const char*, const char*> rows[]
        = {{"battery.100", "Extend battery lifespan by 2-3x"}, {"thermometer", "Prevent overheating damage"},
            {"clock", "Smart scheduling & automation"}, {"leaf", "Eco-friendly & sustainable"}};
    // Runs parallel to the rows above: the colour at an index belongs to the row at the same
    // index. The loop's count of 4 is written out, so a new row needs a colour here and a new
    // count there.
    const char* rowColors[] = {"green", "orange", "blue", "green"};
    for (int i = 0; i < 4; ++i) {
        auto* line = row(12);
        line->addWidget(iconLabel(QLatin1String(rows[i].first), 18, scannerColor(QLatin1String(rowColors[i])), this));
        line->addWidget(plainLabel(QLatin1String(rows[i].second), 15, QFont::Normal, pal.label, this), 1);
        benefits->addLayout(line);
    }
    col->addLayout(benefits);

    auto* shop = new UnifiedButton(QStringLiteral("Shop Voltaro"), QStringLiteral("cart.fill"), pal.green,
        UnifiedButton::Style::primary, UnifiedButton::Size::large, this);
    connect(shop, &QAbstractButton::clicked, this,
        [] { QDesktopServices::openUrl(QUrl(promoLink(QStringLiteral("/voltaro-shop")))); });
    col->addWidget(shop);
    auto* links = row(20);
    auto* more = new UnifiedButton(QStringLiteral("Learn More"), QString(), pal.blue, UnifiedButton::Style::ghost,
        UnifiedButton::Size::medium, this);
    connect(
        more, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(promoLink(QStringLiteral("/")))); });
    auto* offline = new UnifiedButton(QStringLiteral("Try Offline Mode"), QString(), pal.purple,
        UnifiedButton::Style::ghost, UnifiedButton::Size::medium, this);
    // The function is copied into the handler, so it stays valid after the constructor returns. An
    // empty function is allowed, and the button then does nothing.
    connect(offline, &QAbstractButton::clicked, this, [tryOfflineMode] {
        if (tryOfflineMode)
            tryOfflineMode();
    });
    links->addWidget(more);
    links->addWidget(offline);
    col->addLayout(links);

    auto* badges = row(20);
    const std::tuple<const char*, const char*, const char*> trust[] = {{"star.fill", "4.8\u2605", "Rating"},
        {"person.2.fill", "50K+", "Users"}, {"shield.fill", "2 Year", "Warranty"}};
    badges->addStretch(1);
    for (const auto& [icon, text, sub] : trust) {
        auto* badge = new QVBoxLayout();
        badge->setSpacing(4);
        badge->addWidget(iconLabel(QLatin1String(icon), 16, pal.green, this), 0, Qt::AlignHCenter);
        // The rating contains a star outside Latin-1, so this text is decoded as UTF-8. Read as
        // Latin-1, its three bytes would appear as three separate characters.
        badge->addWidget(plainLabel(QString::fromUtf8(text), 13, QFont::DemiBold, pal.label, this));
        badge->addWidget(plainLabel(QLatin1String(sub), 12, QFont::Normal, pal.secondaryLabel, this));
        badges->addLayout(badge);
    }
    badges->addStretch(1);
    col->addLayout(badges);

    // The choice is stored at once; the section stays until the screen next rebuilds.
    auto* check = new QCheckBox(QStringLiteral("Don't show this advertising next time"), this);
    // The stored choice is applied before the handler is connected, so that building the section
    // does not write the setting back.
    check->setChecked(UserDefaults::standard().boolForKey(ScannerScreenModel::dontShowAdvertisingKey));
    check->setObjectName(QStringLiteral("dontShowAdvertising"));
    check->setFont(fontOf(this, 12, QFont::Normal));
    connect(check, &QCheckBox::toggled, this,
        [](bool on) { UserDefaults::standard().set(ScannerScreenModel::dontShowAdvertisingKey, on); });
    col->addWidget(check);
}

void PromoSection::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::shared().isDark();
    const Palette& pal = Palette::current();
    // The lower inset is larger because the shadow is shifted down by 8. In a section of 400 by
    // 600 the panel runs from 2, 2 to 398, 590.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -10);
    paintSoftShadow(p, r, 20, withOpacity(pal.green, dark ? 0.1 : 0.08), 15, QPointF(0, 8));
    const QPainterPath path = roundedPath(r, 20);
    p.fillPath(path, dark ? withOpacity(pal.secondaryBackground, 0.9) : withOpacity(pal.background, 0.98));
    p.setPen(QPen(withOpacity(pal.green, dark ? 0.3 : 0.2), 1));
    p.drawPath(path);
}

} // namespace voltaro
