/*
 * Shows the shared manual switch flags as a card and turns presses into posted requests. The
 * constructor builds the widgets once, wires the presses and subscribes to the shared state. After
 * that, a state change or a press goes through refresh() to applyTheme(), which takes one Look
 * from ManualSwitchViews and repaints every part from it. The card keeps no switch state of its
 * own, so a press changes nothing on it until the shared flags change.
 */
#include "ui/control/manual_switch/manual_switch_section.h"

#include "common/global_voltaro_state.h"
#include "ui/control/manual_switch/manual_switch_views_model.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// An active button takes its own fill and a text colour chosen to contrast with it; an inactive
// one is gray whatever fill is passed.
void styleButton(QPushButton* button, bool active, const QString& fill)
{
    const QColor bg = active ? cardColor(fill) : Palette::current().gray4;
    const QColor fg = active ? textColorOn(bg) : cardColor(QStringLiteral("secondary"));
    // The style sheet's colour reaches the text but not a pixmap, so the icon is drawn in the same
    // colour here and has to be redrawn whenever the active state or the theme changes.
    button->setIcon(
        QIcon(IconRegistry::pixmap(QStringLiteral("power"), QSize(14, 14), fg, button->devicePixelRatioF())));
    // A styled background replaces the native button drawing, so keyboard focus has to get its
    // visible ring from this sheet. The colours are written with their alpha, which the palette's
    // translucent ones would otherwise lose.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 8px; "
                                         "font-size: 13px; font-weight: 600; }"
                                         "QPushButton:focus { border: 2px solid %3; }")
                              .arg(bg.name(QColor::HexArgb), fg.name(QColor::HexArgb),
                                  Palette::current().focusRing.name(QColor::HexArgb)));
}

} // namespace

ManualSwitchSection::ManualSwitchSection(QWidget* parent)
    : CardSurface(parent)
{
    setShadow(0.15, 8, 4);
    setClickable(true);
    setAccessibleName(QStringLiteral("Manual Switch"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kShadowMargin + 12, kShadowMargin / 2 + 12, kShadowMargin + 12, kShadowMargin + 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    symbol_ = new SymbolView(18, 0, this);
    title_ = cardLabel(QStringLiteral("Manual Switch"), 14, QFont::DemiBold, this);
    status_ = cardLabel(QString(), 12, QFont::Bold, this);
    status_->setContentsMargins(8, 4, 8, 4);
    chevron_ = new SymbolView(12, 0, this);
    row->addWidget(symbol_);
    row->addWidget(title_);
    row->addStretch();
    row->addWidget(status_);
    row->addWidget(chevron_);
    column->addLayout(row);
    // Both buttons sit in one container so that applyTheme() can hide the whole row with a single
    // call.
    buttons_ = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(16);
    off_ = new QPushButton(QStringLiteral("OFF"), buttons_);
    on_ = new QPushButton(QStringLiteral("ON"), buttons_);
    off_->setAccessibleName(QStringLiteral("Output off"));
    on_->setAccessibleName(QStringLiteral("Output on"));
    // Each says whether it is the one in force (checked), as its lit fill shows: the switch's, not
    // the press's; a reader's action on it is a press.
    AccessibleControl::makeCheckable(off_, [] { return ManualSwitchViews::currentLook().offActive; });
    AccessibleControl::makeCheckable(on_, [] { return ManualSwitchViews::currentLook().onActive; });
    buttonRow->addWidget(off_, 1);
    buttonRow->addWidget(on_, 1);
    // A press asks; the state shown stays the one the switch is in until it changes.
    connect(off_, &QPushButton::clicked, this, [this]() {
        ManualSwitchViews::sectionSetPower(false);
        // A checkable Qt button flips its own checked mark when clicked; refreshing at once puts
        // the mark back to what the shared flags say.
        refresh();
    });
    connect(on_, &QPushButton::clicked, this, [this]() {
        ManualSwitchViews::sectionSetPower(true);
        refresh();
    });
    column->addWidget(buttons_);
    // The handler is looked up at the press, so it may be set after construction; with none set, a
    // press on the card does nothing.
    activated = [this]() {
        if (act)
            act(QStringLiteral("onShowPopup"));
    };
    // The handler captures this, so the subscription is kept in a member. The refresh below paints
    // the card before any change has arrived.
    state_ = GlobalVoltaroState::shared().subscribeToChanges([this]() { refresh(); });
    refresh();
}

void ManualSwitchSection::refresh()
{
    applyTheme();
}

QString ManualSwitchSection::statusText() const
{
    return status_->text();
}

void ManualSwitchSection::applyTheme()
{
    // One Look is taken for the whole pass, so badge, icon and buttons agree with each other.
    const auto look = ManualSwitchViews::currentLook();
    const bool modeOn = look.showsPowerControls;
    setTint(cardColor(look.cardTint));
    symbol_->set(look.icon, cardColor(look.iconColor));
    chevron_->set(QStringLiteral("chevron.right"), cardColor(QStringLiteral("secondary")));
    // Width is that of the top-level window, not the card: 399 gives the 13 point title, 400 the
    // 14 point one.
    const bool narrow = window() && window()->width() < 400;
    title_->setFont(cardFont(narrow ? 13 : 14, QFont::DemiBold));
    setLabelColor(title_, cardColor(QStringLiteral("primary")));
    status_->setText(look.status);
    if (modeOn) {
        status_->setFont(cardFont(12, QFont::Bold));
        const QColor badge = cardColor(look.statusColor);
        status_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; }")
                                   .arg(badge.name(QColor::HexArgb), textColorOn(badge).name()));
    } else {
        status_->setFont(cardFont(12, QFont::Medium));
        status_->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: %1; }")
                                   .arg(cardColor(QStringLiteral("secondary")).name(QColor::HexArgb)));
    }
    // While the popup shows, its own switch is the one: the card's, under the popup, would be heard
    // under the same names and takes no press there.
    buttons_->setVisible(modeOn && !GlobalVoltaroState::shared().manualSwitchPopupOn.get());
    // Styled even while hidden, so the row is right when it appears. With the output unknown both
    // flags are false and neither button is lit.
    styleButton(off_, look.offActive, QStringLiteral("red"));
    styleButton(on_, look.onActive, QStringLiteral("green"));
    // setChecked() does not emit clicked, so bringing the marks in line posts no power request.
    off_->setChecked(look.offActive);
    on_->setChecked(look.onActive);
}

} // namespace voltaro
