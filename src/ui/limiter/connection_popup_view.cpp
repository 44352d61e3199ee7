/*
 * Lays out the connected-device popup once, in the constructor, and then repaints it from the
 * model whenever the model's revision changes. Clicks go the other way: a button calls the model,
 * and what the user sees changes when refresh() reads the model's state back, so the widgets hold
 * no state of their own about the link. Showing and hiding the widget starts and stops the model
 * through appear() and disappear(). The rename, reset and known-devices windows open on flags kept
 * in the model, and their callbacks hold it weakly because they may run after the popup is gone.
 */
#include "ui/limiter/connection_popup_view.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/choice_group.h"
#include "ui/kit/focus_halo.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/palette.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/theme.h"
#include "ui/limiter/limiter_widgets.h"
#include "ui/scanner/known_devices_view.h"
#include "ui/shell/presentation_host.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// The index ties three places together: these titles, the labels in values_ and the rowValues list
// in refresh(). A new or moved row has to change in all of them, along with the loops that count
// to 4.
const char* const kRowTitles[] = {"Device name", "Device type", "RSSI", "TX Power"};

// Builds one of the large filled buttons. Its colours are worked out here and written into the
// style sheet, so they stay as they were at construction.
QPushButton* actionButton(const QString& title, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    QFont f = button->font();
    f.setPixelSize(16);
    f.setWeight(QFont::Medium);
    button->setFont(f);
    // Full colour when enabled, 0.45 when not. The focus ring is drawn outside the fill, on the
    // card (a ring inside a red or blue fill is lost); no outline, which the style would draw as a
    // frame across the text. The label's colour follows the fill as the card shows it.
    const QColor card = Palette::current().secondaryBackground;
    // The disabled fill is mixed to an opaque colour rather than given an alpha, so that
    // textColorOn() can judge the colour really seen. For a channel of 0.2 on a card channel of
    // 1.0 this gives 0.09 + 0.55 = 0.64.
    const QColor faded = QColor::fromRgbF(0.45f * color.redF() + 0.55f * card.redF(),
        0.45f * color.greenF() + 0.55f * card.greenF(), 0.45f * color.blueF() + 0.55f * card.blueF());
    // The places are filled by number, not by position: %1 to %3 are the normal, disabled and
    // pressed fills, %4 and %5 the text on the first two. A pressed button keeps the normal text
    // colour on its darker fill.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %4; background: %1; border: none; border-radius: 8px;"
                                         " padding: 12px; }"
                                         "QPushButton:disabled { background: %2; color: %5; }"
                                         "QPushButton:pressed { background: %3; }"
                                         "QPushButton:focus { outline: none; }")
                              .arg(color.name(), faded.name(), color.darker(115).name(), textColorOn(color).name(),
                                  textColorOn(faded).name()));
    // The 8 repeats the border-radius in the style sheet above; keep the two equal.
    FocusHalo::attach(button, 8);
    return button;
}

} // namespace

ConnectionPopupView::ConnectionPopupView(
    std::shared_ptr<ConnectionPopupEnvironment> environment, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , model_(ConnectionPopupModel::create(std::move(environment), std::move(close)))
{
    // The model already exists here, made in the initialiser list, and the button handlers below
    // reach it through model_. The value labels show "--" until refresh() first runs.
    const Palette& pal = Palette::current();
    setMaximumWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 20);
    column->setSpacing(14);

    auto* title = plainLabel(QStringLiteral("Connection"), 30, QFont::Bold, this);
    AccessibleControl::makeHeading(title);
    column->addWidget(title);
    auto* subtitle
        = plainLabel(QStringLiteral("Manage your device connection and settings"), 14, QFont::Normal, this, true);
    setTextColor(subtitle, pal.secondaryLabel);
    column->addWidget(subtitle);

    auto* iconBox = new QWidget(this);
    iconBox->setFixedSize(100, 100);
    icon_ = new QLabel(iconBox);
    icon_->setGeometry(0, 0, 100, 100);
    icon_->setAlignment(Qt::AlignCenter);
    // The dongle's colour dot is a badge at the picture's top right corner: in the middle it
    // covered the power printed on the dongle.
    dot_ = new QLabel(iconBox);
    // The badge ends at 86 across and 30 down, inside the 100 by 100 box. It is created after
    // icon_, so it is stacked above it, and its 18 by 18 size matches the disc that refresh()
    // paints.
    dot_->setGeometry(68, 12, 18, 18);
    column->addWidget(iconBox, 0, Qt::AlignHCenter);

    auto* rows = new QVBoxLayout();
    rows->setSpacing(4);
    for (int i = 0; i < 4; ++i) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        // A reader hears each row once, title and value together ("TX Power: 0").
        auto* rowTitle = plainLabel(QString::fromLatin1(kRowTitles[i]), 14, QFont::Black, this);
        // The title is left out for readers because refresh() puts title and value together into
        // the accessible name of the value label.
        AccessibleControl::makeDecoration(rowTitle);
        row->addWidget(rowTitle);
        row->addStretch(1);
        values_[i] = plainLabel(QStringLiteral("--"), 17, QFont::Normal, this, true);
        values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Mouse selection lets a value be copied without making the label a Tab stop.
        values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(values_[i]);
        rows->addLayout(row);
    }
    column->addLayout(rows);

    column->addWidget(plainLabel(QStringLiteral("TX Power Level"), 14, QFont::Black, this));
    auto* levelRow = new QHBoxLayout();
    levelRow->setSpacing(12);
    auto* antenna = new QLabel(this);
    SchemeColors::setLabelIcon(
        antenna, QStringLiteral("antenna.radiowaves.left.and.right"), QSize(20, 20), pal.secondaryLabel);
    levelRow->addWidget(antenna);
    // One level is chosen: readers hear which, and the arrows move between the levels.
    levelChoice_ = new ChoiceGroup(this);
    // The levels run from 0 to 3, the range the transmit power command takes. The button's index
    // is its level, which refresh() relies on when it marks the chosen one.
    for (int level = 0; level < 4; ++level) {
        levels_[level] = new QPushButton(QString::number(level), this);
        levels_[level]->setFixedSize(50, 36);
        levels_[level]->setAccessibleName(QStringLiteral("TX Power Level %1").arg(level));
        levelChoice_->add(levels_[level]);
        FocusHalo::attach(levels_[level], 8);
        // The level is captured by value because the loop variable is gone by the time of a click.
        // The handler restyles nothing: the highlight follows txPowerLevel at the next refresh().
        connect(levels_[level], &QPushButton::clicked, this, [this, level] { model_->chooseTransmitPower(level); });
        levelRow->addWidget(levels_[level]);
    }
    levelRow->addStretch(1);
    column->addLayout(levelRow);

    disconnect_ = actionButton(QStringLiteral("Disconnect"), pal.red, this);
    KeyboardActions::markDestructive(disconnect_);
    connect(disconnect_, &QPushButton::clicked, this, [this] { model_->disconnect(); });
    column->addWidget(disconnect_);
    auto* pair = new QHBoxLayout();
    pair->setSpacing(12);
    rename_ = actionButton(QStringLiteral("Rename"), pal.blue, this);
    known_ = actionButton(QStringLiteral("Known Devices"), pal.gray, this);
    // The order matters: openRenameDialog() returns at once unless the model's showingRenameAlert
    // is set, so the model has to be asked first. The reset button below works the same way with
    // showResetConfirmation.
    connect(rename_, &QPushButton::clicked, this, [this] {
        model_->beginRename();
        openRenameDialog();
    });
    connect(known_, &QPushButton::clicked, this, [this] { openKnownDevices(); });
    pair->addWidget(rename_);
    pair->addWidget(known_);
    column->addLayout(pair);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    AccessibleControl::make(divider, AccessibleControl::Kind::decoration, {}); // a line, nothing to hear
    column->addWidget(divider);
    reset_ = actionButton(QStringLiteral("Reset device"), pal.orange, this);
    KeyboardActions::markDestructive(reset_);
    connect(reset_, &QPushButton::clicked, this, [this] {
        model_->beginReset();
        openResetConfirmation();
    });
    column->addWidget(reset_);

    // The status line stands where the dismiss hint does, in the room the taller of the two needs
    // whichever shows: a command written would otherwise grow the popup by a line (and make it
    // scroll on a short screen) while the focus waits in the level row.
    auto* foot = new QGridLayout();
    status_ = plainLabel({}, 13, QFont::Normal, this, true);
    status_->setMinimumHeight(status_->fontMetrics().height()); // a line, also while it is empty
    setTextColor(status_, pal.secondaryLabel);
    // The hint text is read once, here; refresh() only shows or hides the label.
    hint_ = plainLabel(model_->dismissPopupHintText, 11, QFont::Normal, this);
    hint_->setAlignment(Qt::AlignCenter);
    setTextColor(hint_, pal.secondaryLabel);
    for (QLabel* line : {status_, hint_}) {
        QSizePolicy policy = line->sizePolicy();
        // A hidden widget normally gives up its place in a layout. Keeping its size lets both
        // labels hold the shared cell open, so swapping them moves nothing.
        policy.setRetainSizeWhenHidden(true);
        line->setSizePolicy(policy);
        foot->addWidget(line, 0, 0);
    }
    column->addLayout(foot);
    column->addStretch(1);

    // Subscribed last, since refresh() writes to the widgets built above and would meet unset
    // pointers if it ran earlier.
    subscription_ = model_->revision.subscribe([this](const std::uint64_t&) { refresh(); });
}

ConnectionPopupView::~ConnectionPopupView()
{
    // The callback holds a bare this, so it is dropped before the model is told to disappear;
    // anything published during that call no longer reaches a view being destroyed. disappear()
    // may already have run from hideEvent(), so it has to bear a second call.
    subscription_.reset();
    model_->disappear();
}

void ConnectionPopupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events can repeat, for instance when a minimised window is restored. The flag makes
    // appear() run once for each showing, paired with the disappear() in hideEvent().
    if (!appeared_) {
        appeared_ = true;
        model_->appear();
    }
}

void ConnectionPopupView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised. The popup
    // is still presented then, so the pending command and the observers stay; a hide made by the
    // program ends the session.
    if (appeared_ && !event->spontaneous()) {
        appeared_ = false;
        model_->disappear();
    }
}

QString ConnectionPopupView::rowValue(int row) const
{
    // The row must be 0 to 3, in the order of kRowTitles.
    return values_[row]->text();
}

QString ConnectionPopupView::statusText() const
{
    // Visibility is asked relative to this view, so the answer is right even while the popup
    // itself is not on screen. A hidden status line reads as empty.
    return status_->isVisibleTo(const_cast<ConnectionPopupView*>(this)) ? status_->text() : QString();
}

// Copies the whole model state into the widgets and changes nothing in the model, so it can be run
// at any time and any number of times.
void ConnectionPopupView::refresh()
{
    const Palette& pal = Palette::current();
    ConnectionPopupModel& m = *model_;
    const QString iconName = m.headerIconName([](const QString& name) { return IconRegistry::has(name); });
    // A name the registry doesn't have is replaced here, so the size below is chosen for the
    // picture really shown.
    const QString shown = IconRegistry::has(iconName) ? iconName : QStringLiteral("battery.100.bolt");
    // Artwork fills the whole 100 pixel box; a plain symbol is drawn at 60, centred.
    const int size = IconRegistry::isArtwork(shown) ? 100 : 60;
    SchemeColors::setLabelIcon(icon_, shown, QSize(size, size), pal.label);
    const auto hue = m.accentHue();
    // Saturation and brightness are fixed, so dongles differ by hue alone. A hue of 0.5 gives red
    // 0.18, green 0.9 and blue 0.9, a cyan.
    const QColor accent = hue ? QColor::fromHsvF(static_cast<float>(*hue), 0.8f, 0.9f) : pal.gray;
    // The pixmap is made in device pixels and then told its ratio, so the painting below can use
    // 18 by 18 coordinates. At a ratio of 2 it holds 36 by 36 pixels and stays sharp.
    QPixmap disc(QSize(18, 18) * devicePixelRatioF());
    disc.setDevicePixelRatio(devicePixelRatioF());
    disc.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the label.
        QPainter p(&disc);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The shadow is the same circle one unit lower, so just a thin crescent of it shows
        // beneath the accent disc.
        p.setBrush(QColor(0, 0, 0, 50));
        p.drawEllipse(QRectF(1, 2, 16, 16));
        p.setBrush(accent);
        p.drawEllipse(QRectF(1, 1, 16, 16));
    }
    dot_->setPixmap(disc);

    const QString rowValues[] = {m.deviceName, m.deviceType, m.rssi, m.txPower};
    for (int i = 0; i < 4; ++i) {
        values_[i]->setText(rowValues[i]);
        values_[i]->setAccessibleName(QStringLiteral("%1: %2").arg(QString::fromLatin1(kRowTitles[i]), rowValues[i]));
    }

    const bool levelsUsable = m.canChooseTransmitPower();
    // The cast drops the fraction, so 2.7 would mark level 2. A value outside 0 to 3 chooses no
    // button at all.
    const int chosenLevel = static_cast<int>(m.txPowerLevel);
    levelChoice_->choose(chosenLevel >= 0 && chosenLevel < 4 ? levels_[chosenLevel] : nullptr);
    for (int level = 0; level < 4; ++level) {
        const bool selected = static_cast<int>(m.txPowerLevel) == level;
        levels_[level]->setEnabled(levelsUsable);
        // While disabled, the chosen level keeps its blue fill and only the text fades, so the
        // current power stays readable. The faded colour is written as HexArgb because plain
        // name() leaves out the alpha.
        levels_[level]->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                           " border-radius: 8px; font-size: 14px; font-weight: 500; }"
                           "QPushButton:disabled { color: %3; }"
                           "QPushButton:focus { outline: none; }")
                .arg(selected ? textColorOn(pal.blue).name() : pal.label.name(),
                    selected ? pal.blue.name() : pal.gray4.name(),
                    withOpacity(selected ? textColorOn(pal.blue) : pal.label, 0.5).name(QColor::HexArgb)));
    }
    // Disconnecting has its own condition, apart from the one for sending a command. Known Devices
    // is not gated here and stays usable without a link.
    disconnect_->setEnabled(m.canDisconnect());
    rename_->setEnabled(m.canSendCommand());
    reset_->setEnabled(m.canSendCommand());
    const auto line = m.statusLine();
    // Exactly one of the two labels in the shared cell shows: the status line when the model has
    // one, else the hint.
    status_->setVisible(line.has_value());
    status_->setText(line.value_or(QString()));
    hint_->setVisible(!line.has_value());
}

void ConnectionPopupView::openRenameDialog()
{
    // The model's flag says a rename was begun, while renameOpen_ stops a second dialog from
    // opening over the first.
    if (!model_->showingRenameAlert || renameOpen_)
        return;
    renameOpen_ = true;
    auto* dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Rename Device"));
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(plainLabel(QStringLiteral("Rename Device"), 17, QFont::DemiBold, dialog));
    column->addWidget(plainLabel(QStringLiteral("Use 1\u201312 printable ASCII characters without question marks."), 13,
        QFont::Normal, dialog, true));
    auto* field = new QLineEdit(model_->newDeviceName, dialog);
    field->setPlaceholderText(QStringLiteral("New name"));
    field->setAccessibleName(QStringLiteral("New name"));
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    auto* confirm = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    column->addWidget(buttons);
    // The dialog belongs to the window, not to this view, so it can outlive the popup. Its
    // handlers therefore lock the model on each use and do nothing once it is gone.
    const std::weak_ptr<ConnectionPopupModel> weak = model_;
    auto update = [weak, confirm, field] {
        if (auto m = weak.lock()) {
            m->newDeviceName = field->text();
            confirm->setEnabled(m->canConfirmRename());
        }
    };
    connect(field, &QLineEdit::textChanged, dialog, update);
    // textChanged doesn't fire for the text the field was created with, so the first check is made
    // by hand to set the Rename button's state.
    update();
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, [weak, dialog] {
        if (auto m = weak.lock())
            m->confirmRename();
        dialog->accept();
    });
    QPointer<ConnectionPopupView> self(this);
    // The Cancel button, the Escape key and the link watch below all arrive as rejected, so one
    // handler covers them.
    connect(dialog, &QDialog::rejected, dialog, [weak] {
        if (auto m = weak.lock())
            m->cancelRename();
    });
    // finished comes after accepting and rejecting alike, so the popup can open the dialog again
    // either way.
    connect(dialog, &QDialog::finished, dialog, [self] {
        if (self)
            self->renameOpen_ = false;
    });
    // A link change closes the dialog (its captured link is gone).
    auto watch = std::make_shared<Subscription>();
    *watch = model_->revision.subscribe([weak, dialog = QPointer<QDialog>(dialog)](const std::uint64_t&) {
        auto m = weak.lock();
        // The visibility test skips a dialog that has closed but still awaits its deferred
        // deletion, and one that has not been opened yet.
        if (m && !m->showingRenameAlert && dialog && dialog->isVisible())
            dialog->reject();
    });
    // The connection's copy of the pointer keeps the subscription alive after this function
    // returns, and ends it with the dialog.
    connect(dialog, &QObject::destroyed, dialog, [watch] { watch->reset(); });
    // open() returns at once, so the result is handled in the connections above rather than after
    // this line.
    dialog->open();
}

void ConnectionPopupView::openResetConfirmation()
{
    if (!model_->showResetConfirmation || resetOpen_)
        return;
    PresentationHost* host = PresentationHost::of(this);
    if (!host)
        return;
    // Set after the host check; were it set earlier, a missing host would leave it raised with no
    // button to lower it, blocking later attempts.
    resetOpen_ = true;
    const std::weak_ptr<ConnectionPopupModel> weak = model_;
    QPointer<ConnectionPopupView> self(this);
    host->alert(QStringLiteral("Reset Device to Factory Defaults"),
        QStringLiteral("Are you sure you want to reset this device to factory defaults? This will restore all settings "
                       "to their original values and cannot be undone."),
        {{QStringLiteral("Reset"), true,
             [weak, self] {
                 if (self)
                     self->resetOpen_ = false;
                 if (auto m = weak.lock())
                     m->confirmReset();
             }},
            {QStringLiteral("Cancel"), false,
                [weak, self] {
                    if (self)
                        self->resetOpen_ = false;
                    if (auto m = weak.lock()) {
                        // No model method is called for cancelling a reset, so the view lowers the
                        // flag and announces the change itself.
                        m->showResetConfirmation = false;
                        m->changed();
                    }
                },
                true}});
}

void ConnectionPopupView::openKnownDevices()
{
    // The same known-dongles sheet as the scanner's: it reads the list, forgets and clears with
    // its confirmation, and closes itself.
    PresentationHost* host = PresentationHost::of(this);
    // Here the model's own flag guards against a second sheet. It is raised before the sheet is
    // shown and lowered in the callback passed along with it.
    if (!host || model_->showKnownDevicesManagement)
        return;
    model_->showKnownDevicesManagement = true;
    const std::weak_ptr<ConnectionPopupModel> weak = model_;
    host->showSheet(new KnownDevicesView(), QStringLiteral("Known Devices"), [weak] {
        if (auto m = weak.lock())
            m->showKnownDevicesManagement = false;
    });
}

} // namespace voltaro
