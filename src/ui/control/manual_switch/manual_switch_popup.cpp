#include "ui/control/manual_switch/manual_switch_popup.h"

#include "common/global_voltaro_state.h"
#include "platform/runtime/main_queue.h"
#include "ui/control/cards/card_surface.h"
#include "ui/control/cards/popup_parts.h"
#include "ui/control/manual_switch/manual_switch_views_model.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/focus_halo.h"
#include "ui/kit/palette.h"
#include "ui/kit/toggle_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace voltaro {

namespace {

void stylePowerButton(QPushButton* button, bool lit, const QString& fill)
{
    const QColor bg = lit ? cardColor(fill) : Palette::current().gray4;
    const QColor fg = lit ? textColorOn(bg) : cardColor(QStringLiteral("secondary"));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 35px; "
                                         "font-size: 15px; font-weight: 700; min-width: 70px; min-height: 70px; }"
                                         "QPushButton:focus { outline: none; }")
                              .arg(bg.name(QColor::HexArgb), fg.name(QColor::HexArgb)));
    // The focus ring goes around the button, on the section box: inside a lit fill it was lost.
    FocusHalo::attach(button, 35);
}

QLabel* coloured(QLabel* label, const QString& color)
{
    setLabelColor(label, cardColor(color));
    return label;
}

} // namespace

ManualSwitchPopup::ManualSwitchPopup(std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , close_(std::move(close))
{
    setAccessibleName(QStringLiteral("Manual Switch"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    header->setSpacing(12);
    icon_ = new SymbolView(28, 44, this);
    header->addWidget(icon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title
        = coloured(cardLabel(QStringLiteral("Manual Switch"), 22, QFont::Bold, this), QStringLiteral("primary"));
    AccessibleControl::makeHeading(title);
    titles->addWidget(title);
    subtitle_ = cardLabel(QString(), 14, QFont::Normal, this);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 12, 20, 12); // the header and the "Close" row have margins of their own
    body->setSpacing(24);
    auto* info = new PopupSectionBox(this);
    info->column()->addWidget(coloured(
        cardLabel(QStringLiteral("What is Manual Switch?"), 16, QFont::DemiBold, info), QStringLiteral("primary")));
    auto* infoText
        = coloured(cardLabel(QStringLiteral("Use your Voltaro as a Bluetooth-controlled switch for USB devices "
                                            "like lamps, fans, or other accessories."),
                       14, QFont::Normal, info),
            QStringLiteral("secondary"));
    infoText->setWordWrap(true);
    info->column()->addWidget(infoText);
    auto* warning
        = coloured(cardLabel(QStringLiteral("⚠ While active, charge limiting is disabled."), 12, QFont::Normal, info),
            QStringLiteral("orange"));
    warning->setAccessibleName(AccessibleControl::spoken(warning->text())); // the sign is for the eye
    info->column()->addWidget(warning);
    body->addWidget(info);

    // The toggle is a card of its own; the notices stand under it.
    auto* mode = new QWidget(this);
    auto* modeColumn = new QVBoxLayout(mode);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    modeColumn->setSpacing(12);
    const auto& state = GlobalVoltaroState::shared();
    toggle_ = new ToggleCard(
        QStringLiteral("lightbulb"), QStringLiteral("Enable Manual Switch"),
        QStringLiteral("Disables charge limiting for manual power control"),
        Binding<bool> {[&state]() { return state.manualSwitchModeEnabled.get(); }, [](const bool&) {}}, false,
        cardColor(QStringLiteral("blue")),
        [this](bool) {
            // The toggle shows the engine's flag, not the click: ask, then show what holds.
            if (!ManualSwitchViews::currentLook().toggleEnabled) {
                // A switch-off is under way: the press counts from where it goes (off) and is
                // taken once it is done, so a quick second press is neither lost nor sent to
                // another control.
                heldMode_ = !heldMode_.value_or(false);
                return;
            }
            ManualSwitchViews::toggleMode(!GlobalVoltaroState::shared().manualSwitchModeEnabled.get());
            toggle_->refresh();
        },
        mode);
    modeColumn->addWidget(toggle_);
    waiting_ = coloured(
        cardLabel(QStringLiteral("⏳ Waiting for Voltaro"), 12, QFont::Normal, mode), QStringLiteral("secondary"));
    modeColumn->addWidget(waiting_, 0, Qt::AlignHCenter);
    auto* notice = coloured(cardLabel(QStringLiteral("⚠ Charge limiting is disabled. Move the slider to re-enable."),
                                12, QFont::Normal, mode),
        QStringLiteral("orange"));
    notice->setWordWrap(true);
    notice_ = notice;
    modeColumn->addWidget(notice_);
    body->addWidget(mode);

    auto* power = new PopupSectionBox(this);
    powerCard_ = power;
    // Set closer than the other boxes: with the mode on, the popup still fits a laptop's first
    // window without scrolling.
    power->column()->setSpacing(8);
    power->column()->addWidget(
        coloured(cardLabel(QStringLiteral("USB Power Control"), 16, QFont::DemiBold, power), QStringLiteral("primary")),
        0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addStretch();
    off_ = new QPushButton(QStringLiteral("OFF"), power);
    on_ = new QPushButton(QStringLiteral("ON"), power);
    off_->setAccessibleName(QStringLiteral("Output off"));
    on_->setAccessibleName(QStringLiteral("Output on"));
    // Each says whether it is the one in force (checked), as its lit fill shows: the switch's, not
    // the press's; a reader's action on it is a press.
    AccessibleControl::makeCheckable(off_, [] { return ManualSwitchViews::currentLook().offActive; });
    AccessibleControl::makeCheckable(on_, [] { return ManualSwitchViews::currentLook().onActive; });
    buttons->addWidget(off_);
    buttons->addWidget(on_);
    buttons->addStretch();
    power->column()->addLayout(buttons);
    // Under the state, close to it: a quit or a logout gives the power back, said where the output
    // is switched off.
    auto* status = new QVBoxLayout;
    status->setSpacing(2);
    powerStatus_ = cardLabel(QString(), 14, QFont::Normal, power);
    status->addWidget(powerStatus_, 0, Qt::AlignHCenter);
    auto* holds
        = coloured(cardLabel(QStringLiteral("Output off holds only while Voltaro runs."), 12, QFont::Normal, power),
            QStringLiteral("secondary"));
    holds->setWordWrap(true);
    holds->setAlignment(Qt::AlignHCenter);
    status->addWidget(holds);
    power->column()->addLayout(status);
    // A press asks; the state shown stays the one the switch is in until it changes.
    connect(off_, &QPushButton::clicked, this, [this]() {
        ManualSwitchViews::setPower(false);
        refresh();
    });
    connect(on_, &QPushButton::clicked, this, [this]() {
        ManualSwitchViews::setPower(true);
        refresh();
    });
    body->addWidget(power);
    column->addLayout(body);

    footer_ = new QWidget(this);
    closeButton_ = new PopupButton(QStringLiteral("Close"), QString(), QStringLiteral("blue"), footer_);
    closeButton_->clicked = [this]() {
        if (close_)
            close_();
    };
    auto* closeRow = new QHBoxLayout(footer_);
    closeRow->setContentsMargins(20, 16, 20, 16);
    closeRow->addWidget(closeButton_);
    column->addWidget(footer_);

    ManualSwitchViews::notifyPopupOpened();
    state_ = GlobalVoltaroState::shared().subscribeToChanges([this]() { refresh(); });
    refresh();
}

ManualSwitchPopup::~ManualSwitchPopup()
{
    state_.reset();
    ManualSwitchViews::handlePopupClosed();
}

void ManualSwitchPopup::refresh()
{
    const auto look = ManualSwitchViews::currentLook();
    icon_->set(look.icon, cardColor(look.iconColor), 0.2);
    subtitle_->setText(look.headerSubtitle);
    setLabelColor(subtitle_, cardColor(look.headerSubtitleColor));
    toggle_->refresh();
    waiting_->setVisible(look.waiting);
    notice_->setVisible(look.showsPowerControls);
    powerCard_->setVisible(look.showsPowerControls);
    stylePowerButton(off_, look.offActive, QStringLiteral("red"));
    stylePowerButton(on_, look.onActive, QStringLiteral("green"));
    off_->setChecked(look.offActive);
    on_->setChecked(look.onActive);
    powerStatus_->setText(QStringLiteral("● ") + look.powerStatusLine);
    setLabelColor(powerStatus_, cardColor(look.powerStatusColor));
    // The toggle stays usable (and keeps the focus) while a switch-off is pending: the presses
    // made then are taken once it is done, on the next turn, when the engine has set every flag
    // of its answer (it ends the pending before it clears the mode).
    if (heldMode_ && look.toggleEnabled && !heldPosted_) {
        heldPosted_ = true;
        QPointer<ManualSwitchPopup> self(this);
        MainQueue::post([self] {
            if (!self)
                return;
            self->heldPosted_ = false;
            if (!self->heldMode_ || !ManualSwitchViews::currentLook().toggleEnabled)
                return;
            const bool wanted = *std::exchange(self->heldMode_, std::nullopt);
            if (wanted != GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
                ManualSwitchViews::toggleMode(wanted);
        });
    }
}

QString ManualSwitchPopup::headerSubtitle() const
{
    return subtitle_->text();
}

QString ManualSwitchPopup::powerStatus() const
{
    return powerStatus_->text();
}

bool ManualSwitchPopup::powerCardShown() const
{
    return !powerCard_->isHidden();
}

bool ManualSwitchPopup::waitingShown() const
{
    return !waiting_->isHidden();
}

void ManualSwitchPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && close_) {
        close_();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace voltaro
