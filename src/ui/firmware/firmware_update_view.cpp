/*
 * Builds the card's widgets once and afterwards only copies the model's published fields into
 * them. A changed field queues a render() on the main queue; clicks and keys go back to the model
 * as its current action, a close or a confirmation flag. The two flags are the source of truth for
 * the dialogs: each render opens or closes the message box to match them, and a box that finishes
 * clears its own flag.
 */
#include "ui/firmware/firmware_update_view.h"

#include "platform/runtime/main_queue.h"
#include "ui/firmware/device_stage.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/palette.h"
#include "ui/kit/unified_button.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// The context is the one the view model translates with, so both get the same text for "Close".
// render() depends on that when it compares labels.
QString fwText(const char* text)
{
    return QCoreApplication::translate("Firmware update", text);
}

QColor failureColor()
{
    return QColor::fromRgbF(0.78f, 0.16f, 0.16f);
}

QLabel* makeLabel(int pixelSize, bool bold, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // QLabel otherwise guesses the format from the contents, and release notes or a dongle name
    // containing tags would be drawn as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// Changes the text colour on a copy of the label's own palette, so its other colours stay as they
// are.
void setSecondary(QLabel* label, double opacity = 1.0)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, withOpacity(Palette::current().secondaryLabel, opacity));
    label->setPalette(palette);
}

} // namespace

FirmwareUpdateView::FirmwareUpdateView(std::shared_ptr<FirmwareUpdateViewModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setAccessibleName(fwText("Firmware update"));
    setMinimumWidth(400);
    setMaximumWidth(448);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Spacing::xxl, Spacing::xxl, Spacing::xxl, Spacing::xxl);
    column->setSpacing(0);

    auto* title = makeLabel(20, true, Qt::AlignHCenter, this);
    title->setText(fwText("Firmware update"));
    AccessibleControl::makeHeading(title);
    column->addSpacing(4);
    column->addWidget(title);
    device_ = makeLabel(14, false, Qt::AlignHCenter, this);
    setSecondary(device_);
    column->addSpacing(4);
    column->addWidget(device_);
    stage_ = new DeviceStage(this);
    column->addSpacing(12);
    column->addWidget(stage_, 0, Qt::AlignHCenter);
    status_ = makeLabel(18, false, Qt::AlignHCenter, this);
    column->addSpacing(16);
    column->addWidget(status_);
    notes_ = makeLabel(15, false, Qt::AlignLeft, this);
    // The gap above the notes is a margin of the label and not a spacer in the column: it
    // disappears together with the label when render() hides it. The hint and the details do the
    // same.
    notes_->setContentsMargins(0, 14, 0, 0);
    column->addWidget(notes_);
    hint_ = makeLabel(14, false, Qt::AlignHCenter, this);
    setSecondary(hint_);
    hint_->setContentsMargins(0, 14, 0, 0);
    column->addWidget(hint_);
    column->addSpacing(24);
    // Both buttons start without a text; the render() at the end of the constructor fills them in.
    primary_ = new UnifiedButton(
        QString(), QString(), QColor(), UnifiedButton::Style::primary, UnifiedButton::Size::medium, this);
    column->addWidget(primary_);
    column->addSpacing(8);
    second_ = new UnifiedButton(QString(), QString(), Palette::current().secondaryLabel, UnifiedButton::Style::ghost,
        UnifiedButton::Size::small, this);
    column->addWidget(second_);
    details_ = makeLabel(11, false, Qt::AlignHCenter, this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    details_->setFont(mono);
    // Lets the user copy the technical details.
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSecondary(details_, 0.7);
    details_->setContentsMargins(0, 18, 0, 0);
    column->addWidget(details_);
    column->addStretch(1);

    // The action is read at the click, so it is the model's present one even when a redraw is
    // still queued.
    connect(primary_, &QAbstractButton::clicked, this, [this] {
        if (const auto& action = model_->action.get(); action && action->run)
            action->run();
    });
    connect(second_, &QAbstractButton::clicked, this, &FirmwareUpdateView::requestClose);

    // Every published field redraws the card, once per turn however many changed.
    auto redraw = [this](const auto&) {
        // Changes that arrive during render() are left out, since closing a dialog there can write
        // a flag and the card would queue a redraw from its own drawing. While one redraw is
        // queued, more changes need no second: startCheck() alone writes ten fields.
        if (rendering_ || renderQueued_)
            return;
        renderQueued_ = true;
        // The view can be destroyed before the queued turn comes, hence the guarded pointer.
        MainQueue::post([self = QPointer<FirmwareUpdateView>(this)] {
            if (!self)
                return;
            // Lowered before drawing, so the next change can queue a turn again.
            self->renderQueued_ = false;
            self->render();
        });
    };
    auto& m = *model_;
    subscriptions_.push_back(m.look.subscribe(redraw));
    subscriptions_.push_back(m.status.subscribe(redraw));
    subscriptions_.push_back(m.deviceLine.subscribe(redraw));
    subscriptions_.push_back(m.notes.subscribe(redraw));
    subscriptions_.push_back(m.hint.subscribe(redraw));
    subscriptions_.push_back(m.details.subscribe(redraw));
    subscriptions_.push_back(m.progress.subscribe(redraw));
    subscriptions_.push_back(m.action.subscribe(redraw));
    subscriptions_.push_back(m.product.subscribe(redraw));
    subscriptions_.push_back(m.showingOwnerUpgrade.subscribe(redraw));
    subscriptions_.push_back(m.updating.subscribe(redraw));
    subscriptions_.push_back(m.confirmingUpdate.subscribe(redraw));
    subscriptions_.push_back(m.confirmingLeave.subscribe(redraw));
    // Drawn directly and not queued, so the card has its texts before it is first shown.
    render();
}

FirmwareUpdateView::~FirmwareUpdateView() = default;

// Copies the whole state each time without tracking which field changed, then brings the dialogs
// and the focus in line with it. The order matters for the focus: it is judged by the visibility
// the buttons have just been given.
void FirmwareUpdateView::render()
{
    rendering_ = true;
    const auto& m = *model_;
    device_->setText(m.deviceLine.get());
    device_->setVisible(!m.deviceLine.get().isEmpty());
    stage_->setState(m.look.get(), m.product.get(), m.showingOwnerUpgrade.get(), m.progress.get());
    status_->setText(m.status.get());
    notes_->setText(m.notes.get().value_or(QString()));
    notes_->setVisible(m.notes.get().has_value()); // present but empty still keeps its row
    hint_->setText(m.hint.get().value_or(QString()));
    hint_->setVisible(m.hint.get().has_value());
    const auto& action = m.action.get();
    // No action means no primary button, as while checking or updating.
    primary_->setVisible(action.has_value());
    if (action) {
        primary_->setText(action->label);
        primary_->setAccessibleName(action->label);
    }
    const bool updating = m.updating.get();
    // Hidden when the primary button already says "Close", so there are never two of them. With
    // "Update now" it shows "Close"; during an update it shows "Stop update"; during a check, with
    // neither an action nor an update, both buttons are hidden and Escape still closes.
    second_->setVisible(updating || (action && action->label != fwText("Close")));
    second_->setText(updating ? fwText("Stop update") : fwText("Close"));
    second_->setAccessibleName(second_->text());
    second_->setColor(updating ? failureColor() : Palette::current().secondaryLabel);
    const QString details = m.details.get().value_or(QString());
    details_->setText(details);
    details_->setVisible(!details.isEmpty());
    syncDialogs();
    // A button that had the focus and went away leaves it to the first one still shown (the one
    // in its place): not left waiting where the button was.
    QWidget* focus = window()->focusWidget();
    QWidget* waiting = focus ? DisabledFocus::waitingFor(focus) : nullptr;
    // The focus moves only when nothing in the card can hold it any more. A visible button that
    // has it keeps it, so the frequent redraws during a transfer do not pull it away from "Stop
    // update". Before the card is on screen nothing is moved.
    if (isVisible()
        && (!focus || !isAncestorOf(focus) || !focus->isVisible() || (waiting && !waiting->isVisibleTo(this))))
        focusFirstControl();
    rendering_ = false;
}

void FirmwareUpdateView::focusFirstControl()
{
    for (UnifiedButton* button : {primary_, second_}) {
        // isVisibleTo() asks whether the button would show inside this card, which also works
        // while the card itself is still hidden. If neither button qualifies the focus stays where
        // it is.
        if (button->isVisibleTo(this) && button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// The second button and Escape both end here. During an update only the flag is raised; the redraw
// it causes opens the question.
void FirmwareUpdateView::requestClose()
{
    // Read at the moment of the click: an update may have begun or ended since the last draw.
    if (model_->updating.get())
        model_->confirmingLeave = true;
    else
        model_->onClose();
}

void FirmwareUpdateView::keyPressEvent(QKeyEvent* event)
{
    // Keys arrive here when the focused child did not accept them. Escape stops here, so it cannot
    // also close something further out.
    if (event->key() == Qt::Key_Escape) {
        requestClose();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && primary_->isVisible()) {
        primary_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Keeps to one box at a time. A box whose flag has fallen is closed first, then a wanted one is
// opened; if both flags are up and no box is open, the question about leaving wins.
void FirmwareUpdateView::syncDialogs()
{
    const bool wantLeave = model_->confirmingLeave.get();
    const bool wantUpdate = model_->confirmingUpdate.get();
    if (confirmation_ && ((confirmationIsLeave_ && !wantLeave) || (!confirmationIsLeave_ && !wantUpdate))) {
        auto* box = confirmation_.data();
        // Cleared before closing, because the box may be deleted only on a later turn and the
        // tests below would still find it.
        confirmation_.clear();
        box->close();
    }
    if (!confirmation_ && wantLeave)
        showConfirmation(true);
    else if (!confirmation_ && wantUpdate)
        showConfirmation(false);
}

void FirmwareUpdateView::showConfirmation(bool leave)
{
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    const QString title = leave ? fwText("Update in progress") : fwText("Update your Voltaro?");
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(leave
            ? fwText("Leaving now stops the update. The Voltaro waits, and you can try again later.")
            : fwText(
                "Keep your computer close to the Voltaro. It takes about 3 minutes, and your computer keeps charging "
                "during the update."));
    QAbstractButton* go = leave ? box->addButton(fwText("Stop update"), QMessageBox::DestructiveRole)
                                : box->addButton(fwText("Update now"), QMessageBox::AcceptRole);
    QPushButton* stay = box->addButton(leave ? fwText("Keep going") : fwText("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both land on the harmless answer, so a key pressed out of habit neither
    // starts nor stops an update.
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    confirmation_ = box;
    confirmationIsLeave_ = leave;
    // Held weakly, so an open box does not keep the model alive.
    std::weak_ptr<FirmwareUpdateViewModel> weak = model_;
    connect(box, &QMessageBox::buttonClicked, this, [weak, go, leave](QAbstractButton* clicked) {
        auto m = weak.lock();
        if (!m || clicked != go)
            return;
        if (leave) {
            // Cancelling only asks. The run holds its model until it has ended and gives the
            // dongle back itself, so the screen can close at once.
            m->cancelTask();
            m->onClose();
        } else if (const auto& pending = m->pendingRelease()) {
            // Copied because startUpdate() takes references, while reset() clears the stored offer
            // they would point into.
            const auto offer = *pending;
            m->startUpdate(offer.mac, offer.current, offer.release, offer.address);
        }
    });
    // However it goes, the flag returns to false.
    connect(box, &QDialog::finished, this, [weak, leave] {
        if (auto m = weak.lock()) {
            if (leave)
                m->confirmingLeave = false;
            else
                m->confirmingUpdate = false;
        }
    });
    // Returns at once, so the update goes on behind the question.
    box->open();
}

} // namespace voltaro
