/*
 * Keeps the widgets over the control screen in step with the flags and texts of
 * ControlScreenState. A changed popup flag reaches setPopup, which creates or drops the widget;
 * restack then settles order, keyboard and focus, and place sets the geometry. Closing runs the
 * other way round: it only lowers the flag, and the subscription removes the widget. An event
 * filter on the screen runs the model's appear and disappear steps and hides the overlays when
 * they are parented to the surrounding page instead of the screen.
 */
#include "ui/control/popups/control_popup_layer.h"

#include "platform/runtime/console.h"
#include "ui/control/control_parts.h"
#include "ui/control/control_screen_state.h"
#include "ui/control/debug/engine_debug_panel.h"
#include "ui/kit/message_views.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/presentation_host.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// The popups' container over the whole window's page (the tab bar too): draws nothing; Escape
// closes the top popup.
class PopupLayerWidget : public QWidget {
public:
    PopupLayerWidget(ControlPopupLayer& owner, QWidget* parent)
        : QWidget(parent)
        , owner_(owner)
    {
        setObjectName(QStringLiteral("controlPopupLayer"));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The key is consumed only when a popup was closed; otherwise it takes the usual QWidget
        // route.
        if (event->key() == Qt::Key_Escape && owner_.closeTopPopup())
            return;
        QWidget::keyPressEvent(event);
    }

private:
    ControlPopupLayer& owner_;
};

// What the popups cover: the page of the window that holds the screen, tab bar and all, where
// there is one; else the screen itself.
QWidget* coveredBy(QWidget* screen)
{
    PresentationHost* host = PresentationHost::of(screen);
    QWidget* page = host ? host->pageHolding(screen) : nullptr;
    return page ? page : screen;
}

} // namespace

// The layer, toast and banner take covered_ as their parent, so covered_ must stay declared before
// them in the class: members are initialised in declaration order.
ControlPopupLayer::ControlPopupLayer(ControlScreenState& state, QWidget* screen)
    : QObject(screen)
    , state_(state)
    , screen_(screen)
    , model_(state)
    , covered_(coveredBy(screen))
    , layer_(new PopupLayerWidget(*this, covered_))
    , toast_(new ToastView({}, covered_))
    , banner_(new ErrorBannerView({}, covered_))
    , screenType_(screen->metaObject())
{
    layer_->hide();
    toast_->hide();
    banner_->hide();
    screen_->installEventFilter(this);
    // The page can be resized by itself, so it is watched too. When it is the screen, the filter
    // above is enough.
    if (covered_ != screen_)
        covered_->installEventFilter(this);
    model_.subscribe();

    for (const QString& flag : ControlPopupLayerModel::popupFlags())
        if (auto* published = ControlPopupLayerModel::flag(state_, flag))
            subscriptions_.push_back(published->subscribe([this, flag](const bool& shown) { setPopup(flag, shown); }));
    subscriptions_.push_back(state_.showToast.subscribe([this](const bool& shown) {
        toast_->setVisible(shown && screenShown());
        place();
    }));
    subscriptions_.push_back(state_.toastMessage.subscribe([this](const QString& message) {
        toast_->setMessage(message);
        place();
    }));
    subscriptions_.push_back(state_.errorMessage.subscribe([this](const QString& message) {
        banner_->setMessage(message);
        banner_->setVisible(!message.isEmpty() && screenShown());
        place();
    }));
    subscriptions_.push_back(state_.showDebugView.subscribe([this](const bool& shown) { showDebugSheet(shown); }));
    subscriptions_.push_back(
        state_.showRollbackNotice.subscribe([this](const bool& shown) { showRollbackAlert(shown); }));
    // A screen that is already visible sends no Show event, so its appear steps run here. They
    // come after the subscriptions, which can then follow the flags those steps raise.
    if (screen_->isVisible())
        model_.handleAppear();
}

ControlPopupLayer::~ControlPopupLayer()
{
    // Must come first: closing the sheet below can run its callback, which would otherwise write
    // to a state that may already be gone.
    alive_.reset();
    if (sheet_)
        sheet_->close();
    if (held_)
        FocusNavigation::releaseKeyboard(held_);
    // Over the window's page they outlive the screen unless taken along.
    if (covered_ != screen_) {
        // If the page was destroyed earlier, its children went with it and these pointers read
        // null, which makes the deletes do nothing.
        delete layer_.data();
        delete toast_.data();
        delete banner_.data();
    }
}

bool ControlPopupLayer::screenShown() const
{
    // Children of the screen are hidden by Qt along with it, so only overlays on a larger page
    // need the visibility test.
    return covered_ == screen_ || screen_->isVisible();
}

QWidget* ControlPopupLayer::popup(const QString& flag) const
{
    // An entry whose widget was destroyed elsewhere holds a null pointer and counts as not shown.
    auto it = popups_.find(flag);
    return it == popups_.end() ? nullptr : it->second.data();
}

QWidget* ControlPopupLayer::topPopup() const
{
    const auto& flags = ControlPopupLayerModel::popupFlags();
    for (auto it = flags.rbegin(); it != flags.rend(); ++it)
        if (QWidget* shown = popup(*it))
            return shown;
    return nullptr;
}

bool ControlPopupLayer::closeTopPopup()
{
    const auto& flags = ControlPopupLayerModel::popupFlags();
    for (auto it = flags.rbegin(); it != flags.rend(); ++it)
        if (popup(*it)) {
            *ControlPopupLayerModel::flag(state_, *it) = false;
            return true;
        }
    return false;
}

void ControlPopupLayer::setPopup(const QString& flag, bool shown)
{
    // The same test ignores a lowered flag that has no popup.
    if (shown == (popup(flag) != nullptr))
        return; // raised twice: still one popup
    if (shown) {
        Published<bool>* published = ControlPopupLayerModel::flag(state_, flag);
        QWidget* created = ControlParts::createPopup(
            flag, state_, [published] { *published = false; }, layer_);
        if (!created)
            return;
        // Only the first popup records where focus was; one opened over another must not replace
        // it. The check has to precede the insertion into popups_, after which topPopup() would
        // find the new popup. A widget inside the layer is not remembered.
        if (!topPopup()) {
            QWidget* focused = screen_->window()->focusWidget();
            returnFocus_ = focused && !layer_->isAncestorOf(focused) ? focused : nullptr;
        }
        created->setParent(layer_);
        popups_[flag] = created;
        if (flag == QLatin1String("showVoltageWatcherPopup"))
            consoleLine(QStringLiteral("ControlViewUI: Rendering VoltageWatcherPopup overlay"));
    } else {
        if (QWidget* gone = popup(flag)) {
            // Hidden at once but deleted later, because the flag may have been lowered from the
            // popup's own button handler, which is still running.
            gone->hide();
            gone->deleteLater();
        }
        popups_.erase(flag);
    }
    restack();
}

void ControlPopupLayer::restack()
{
    QWidget* top = nullptr;
    // Raising in flag order makes the result independent of opening order: with the power and
    // sound alarm popups both up, the sound alarm is raised second and ends on top, even if it
    // opened first.
    for (const QString& flag : ControlPopupLayerModel::popupFlags())
        if (QWidget* shown = popup(flag)) {
            shown->raise(); // later flags stack higher
            shown->show();
            top = shown;
        }
    // The top popup holds the keyboard; the ones under it wait their turn.
    const bool newTop = top != held_;
    // The old holder lets go before the new one takes the keyboard. With no popup left, held_
    // becomes null.
    if (newTop) {
        if (held_)
            FocusNavigation::releaseKeyboard(held_);
        held_ = top;
        if (top)
            FocusNavigation::holdKeyboard(top, [this] { closeTopPopup(); });
    }
    // The layer spans the whole page, so it must not stay visible without a popup, where it would
    // lie over the controls beneath.
    layer_->setVisible(top != nullptr && screenShown());
    place();
    if (top) {
        QWidget* focused = QApplication::focusWidget();
        // Focus already inside an unchanged top popup is left alone, so a change further down the
        // stack does not move the user to another control.
        if (newTop || !focused || !top->isAncestorOf(focused)) {
            FocusNavigation::firstFocus(top)->setFocus(Qt::PopupFocusReason);
            // Its first focus shows, as after a Tab, as a popup of the presentation host's does
            // (the style draws a button's focus only then).
            top->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        }
    } else if (returnFocus_) {
        // The pointer is null if that widget was destroyed in the meantime, and then focus is not
        // moved.
        returnFocus_->setFocus(Qt::PopupFocusReason);
        returnFocus_ = nullptr;
    }
}

void ControlPopupLayer::place()
{
    // The screen's rectangle in the coordinates of covered_, which is the parent of the toast and
    // banner. Popups fill the whole layer instead.
    const QRect area
        = covered_ == screen_ ? screen_->rect() : QRect(screen_->mapTo(covered_, QPoint()), screen_->size());
    layer_->setGeometry(covered_->rect());
    for (const auto& [flag, shown] : popups_)
        if (shown)
            shown->setGeometry(layer_->rect());
    // The order of the raises matters: layer first, then toast, then banner, each ending above the
    // one before.
    layer_->raise();
    // The toast and the banner stay visible over any popup, over the screen they belong to.
    const QSize toastSize = toast_->sizeHint().boundedTo(QSize(area.width() - 32, area.height()));
    // QRect::bottom() is one less than top plus height, hence the + 1. For a 400 by 800 area at
    // the origin and a 200 by 40 toast, x is 100 and y is 799 + 1 - 40 - 24 = 736, leaving 24
    // pixels below it.
    toast_->setGeometry(area.left() + (area.width() - toastSize.width()) / 2,
        area.bottom() + 1 - toastSize.height() - 24, toastSize.width(), toastSize.height());
    toast_->raise();
    // heightForWidth is negative for a widget whose height does not depend on its width; the size
    // hint serves then.
    const int bannerHeight = banner_->heightForWidth(area.width()) > 0 ? banner_->heightForWidth(area.width())
                                                                       : banner_->sizeHint().height();
    banner_->setGeometry(area.left(), area.top(), area.width(), bannerHeight);
    banner_->raise();
}

bool ControlPopupLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == covered_ && covered_ != screen_ && event->type() == QEvent::Resize)
        place();
    // The type test keeps out events sent while the screen is being destroyed, such as a late
    // Hide, whose steps would touch the state.
    if (watched == screen_ && screen_->metaObject() == screenType_) {
        switch (event->type()) {
        case QEvent::Show:
            showOverScreen(true);
            // A window coming back from minimised is not the screen appearing again.
            if (!event->spontaneous())
                model_.handleAppear();
            break;
        case QEvent::Hide:
            showOverScreen(false);
            if (!event->spontaneous())
                model_.handleDisappear();
            break;
        case QEvent::Resize:
        case QEvent::Move:
            place();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ControlPopupLayer::showOverScreen(bool shown)
{
    if (covered_ == screen_)
        return; // they show and hide with the screen
    // Only the widgets are hidden. Flags and popups_ stay as they are, so the same popups return
    // when the screen does.
    if (!shown) {
        layer_->hide();
        toast_->hide();
        banner_->hide();
        return;
    }
    // Read afresh from the state, since a toast or error published while the screen was hidden was
    // kept invisible.
    toast_->setVisible(state_.showToast.get());
    banner_->setVisible(!state_.errorMessage.get().isEmpty());
    restack();
}

void ControlPopupLayer::showDebugSheet(bool shown)
{
    if (!shown) {
        if (sheet_)
            sheet_->close();
        return;
    }
    if (sheet_)
        return;
    std::weak_ptr<bool> alive = alive_;
    auto* panel = new EngineDebugPanel([this, alive] {
        if (alive.lock() && sheet_)
            sheet_->close();
    });
    // Runs however the sheet was closed, so the flag falls with it and can be raised again later.
    const auto closed = [this, alive] {
        if (alive.lock())
            state_.showDebugView = false;
    };
    if (auto* host = PresentationHost::of(screen_)) {
        sheet_ = host->showSheet(panel, QStringLiteral("Secret Debug Panel"), closed);
    } else {
        auto* dialog = new QDialog(screen_);
        dialog->setWindowTitle(QStringLiteral("Secret Debug Panel"));
        // The panel is in the dialog's layout and is deleted with it; sheet_ then turns null,
        // which lets the next raise open a new sheet.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        (new QVBoxLayout(dialog))->addWidget(panel);
        connect(dialog, &QDialog::finished, this, closed);
        dialog->open();
        sheet_ = dialog;
    }
}

void ControlPopupLayer::showRollbackAlert(bool shown)
{
    // Lowering the flag does not close an open alert, and raising it again does not add a second
    // one.
    if (!shown || alertOpen_)
        return;
    auto* host = PresentationHost::of(screen_);
    // The stored notice is not acknowledged here, so handleAppear still finds it next time.
    if (!host)
        return;
    std::weak_ptr<bool> alive = alive_;
    const auto ok = [this, alive] {
        if (!alive.lock())
            return;
        alertOpen_ = false;
        model_.acknowledgeRollbackNotice();
    };
    // Takes the host's answer, so if that is false a later raise can try again.
    alertOpen_ = host->alert(rollbackTitle, rollbackMessage, {{QStringLiteral("OK"), false, ok}});
}

} // namespace voltaro
