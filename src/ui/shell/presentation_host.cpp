#include "ui/shell/presentation_host.h"

#include "platform/runtime/main_queue.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/application_filter.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/message_views.h"
#include "ui/kit/popup_card_frame.h"
#include "ui/kit/theme.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/screen_fit.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace voltaro {

namespace {

// The dim layer behind a popup; it takes every click so nothing behind reacts.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 102));
    }
};

// The alerts shown, for withdrawing one whose news went stale.
std::vector<QPointer<QMessageBox>>& openAlerts()
{
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

// The window a dialog opens over, on whose screen it opens; itself when it has none.
const QWidget* openedOver(const QWidget* dialog)
{
    return dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
}

// What the screen's free area leaves a dialog's content. Its own frame is not known before it
// shows: the window manager frames it as it framed the window it opens over (the fit trims it
// once shown).
QSize roomFor(const QWidget* dialog)
{
    const QWidget* over = openedOver(dialog);
    const QScreen* screen = over->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return screen->availableGeometry().size().shrunkBy(ScreenFit::frameMargins(over));
}

// The width a dialog's content takes for the window manager's title bar to show its whole title:
// the title in the bar's font (bold, as frames draw titles), beside the window's icon and its
// minimise, maximise and close buttons, each about as wide as the bar is tall, with room around
// them. The bar is as tall as the frame's top over the window the dialog opens over, and at least
// what a bar takes for that font (not framed yet, or framed by a border alone).
int titleWidth(const QWidget* dialog)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int bar = std::max(ScreenFit::frameMargins(openedOver(dialog)).top(), metrics.height() * 3 / 2);
    return metrics.horizontalAdvance(dialog->windowTitle()) + 6 * bar;
}

// The size a dialog opens at: its content's width (as Qt bounds it for a new window), at least
// its title's, and the height that content needs at that width, within what the screen's free
// area leaves; only content taller than that scrolls. Qt's own first size stops at two thirds of
// the screen, which cuts a laptop's sheets above their buttons.
QSize dialogSize(QDialog* dialog)
{
    dialog->adjustSize();
    const QSize room = roomFor(dialog);
    const int width = std::min(std::max(dialog->width(), titleWidth(dialog)), room.width());
    int height = dialog->hasHeightForWidth() ? dialog->heightForWidth(width) : -1;
    if (height < 0)
        height = dialog->sizeHint().height();
    return QSize(width, std::min(std::max(height, dialog->minimumSizeHint().height()), room.height()));
}

// A question (an alert with a cancel or a destructive answer) opens on its cancel answer, which is
// its default too: Return or Space on opening never gives the destructive answer.
void settleQuestion(QMessageBox* box)
{
    const QList<QAbstractButton*> buttons = box->buttons();
    const auto role = [box](QAbstractButton* b) { return box->buttonRole(b); };
    QAbstractButton* cancel = box->escapeButton();
    for (QAbstractButton* b : buttons)
        if (!cancel && (role(b) == QMessageBox::RejectRole || role(b) == QMessageBox::NoRole))
            cancel = b;
    const bool destructive = std::any_of(
        buttons.begin(), buttons.end(), [&](QAbstractButton* b) { return role(b) == QMessageBox::DestructiveRole; });
    for (QAbstractButton* b : buttons)
        if (!cancel && destructive && role(b) != QMessageBox::DestructiveRole)
            cancel = b;
    if (auto* button = qobject_cast<QPushButton*>(cancel))
        box->setDefaultButton(button); // and the focus
}

// Every dialog, whoever opens it, as it first shows: before the window manager maps it.
class DialogRules : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        // A native dialog keeps its own widget off the screen; a fitted one (a sheet) was sized by
        // its opener.
        if (!dialog || !dialog->isWindow() || dialog->testAttribute(Qt::WA_DontShowOnScreen)
            || dialog->findChild<ScreenFit*>(QString(), Qt::FindDirectChildrenOnly))
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            settleQuestion(box);
            // The box sizes itself to its texts as it shows, and to this: its buttons' row spans it.
            if (auto* row = box->findChild<QDialogButtonBox*>()) {
                const QMargins margins = box->layout() ? box->layout()->contentsMargins() : QMargins();
                const int need = std::min(titleWidth(box), roomFor(box).width()) - margins.left() - margins.right();
                row->setMinimumWidth(std::max(row->minimumWidth(), need));
            }
        } else if (!dialog->testAttribute(Qt::WA_Resized)) {
            dialog->resize(dialogSize(dialog)); // its opener left it at Qt's first size
        }
        new ScreenFit(dialog);
        return false;
    }
};

} // namespace

PresentationHost::PresentationHost(QWidget* base, QWidget* parent)
    : QWidget(parent)
{
    // Behind a popup over it, nothing of it is heard.
    FocusNavigation::hideBehindScopesFromReaders(this);
    installDialogRules();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(base);
    layout->addWidget(stack_);
}

void PresentationHost::installDialogRules()
{
    installApplicationFilterOnce<DialogRules>();
}

PresentationHost* PresentationHost::of(const QWidget* widget)
{
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget())
        if (auto* host = qobject_cast<PresentationHost*>(w))
            return host;
    return nullptr;
}

void PresentationHost::showPopup(QWidget* content, std::function<void()> onClosed)
{
    closePopup();
    auto* backdrop = new Backdrop(this);
    backdrop->setObjectName(QStringLiteral("popupBackdrop"));
    // Heard as a dialog titled as its content.
    backdrop->setAccessibleName(content->accessibleName());
    AccessibleControl::make(backdrop, AccessibleControl::Kind::dialog, {});
    popup_ = new PopupCardFrame(content, 400, PopupCardFrame::windowMargin, 280, backdrop);
    presentOverlay(backdrop, std::move(onClosed));
}

void PresentationHost::showPopupLayer(QWidget* layer, std::function<void()> onClosed)
{
    closePopup();
    layer->setParent(this);
    presentOverlay(layer, std::move(onClosed));
}

QWidget* PresentationHost::focusToReturn() const
{
    QWidget* focused = window()->focusWidget();
    return focused && isAncestorOf(focused) ? focused : nullptr;
}

void PresentationHost::giveFocusBack(QPointer<QWidget> to)
{
    if (to && to->isVisible() && to->isEnabled())
        to->setFocus(Qt::PopupFocusReason);
}

void PresentationHost::presentOverlay(QWidget* overlay, std::function<void()> onClosed)
{
    popupOpener_ = focusToReturn();
    overlay_ = overlay;
    overlay_->installEventFilter(this);
    onPopupClosed_ = std::move(onClosed);
    placeOverlays();
    overlay_->show();
    overlay_->raise();
    if (toast_)
        toast_->raise();
    FocusNavigation::holdKeyboard(overlay_, [this] { closePopup(); });
    FocusNavigation::firstFocus(overlay_)->setFocus(Qt::PopupFocusReason);
    // Its first focus shows, as after a Tab (the style draws a slider's focus only then).
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

void PresentationHost::closePopup()
{
    if (!overlay_)
        return;
    QWidget* gone = std::exchange(overlay_, nullptr);
    popup_ = nullptr;
    FocusNavigation::releaseKeyboard(gone);
    giveFocusBack(std::exchange(popupOpener_, nullptr));
    gone->hide();
    gone->deleteLater();
    if (auto done = std::exchange(onPopupClosed_, nullptr))
        done();
}

bool PresentationHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == overlay_) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!popup_)
                return false; // a layer closes itself
            if (!popup_->cardRect().contains(popup_->mapFrom(overlay_, mouse->position().toPoint())))
                closePopup();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PresentationHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void PresentationHost::placeOverlays()
{
    if (overlay_) {
        overlay_->setGeometry(rect());
        if (popup_)
            popup_->setGeometry(overlay_->rect());
    }
    if (toast_) {
        toast_->adjustSize();
        const QSize s = toast_->sizeHint().boundedTo(QSize(width() - 32, height()));
        toast_->setGeometry((width() - s.width()) / 2, height() - s.height() - 80, s.width(), s.height());
    }
}

QDialog* PresentationHost::showSheet(QWidget* content, const QString& title, std::function<void()> onClosed)
{
    auto* dialog = new QDialog(window());
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (onClosed)
        connect(dialog, &QDialog::finished, this, [onClosed](int) { onClosed(); });
    new ScreenFit(dialog);
    dialog->resize(dialogSize(dialog));
    dialog->open();
    return dialog;
}

void PresentationHost::pushCover(QWidget* page, const QString& title)
{
    auto* cover = new QWidget(stack_);
    cover->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(cover);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8); // the focused back button's ring stays clear of the title
    auto* back = new IconButton(QStringLiteral("chevron.left"), QStringLiteral("Back"), cover);
    back->setSymbolColor(Palette::current().blue);
    back->setFill(withOpacity(Palette::current().blue, 0.1));
    connect(back, &QAbstractButton::clicked, this, &PresentationHost::popCover);
    auto* label = new QLabel(title, cover);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(17);
    f.setBold(true);
    label->setFont(f);
    // The cover's title is heard as its heading; a page that carries its own title leaves it empty.
    if (title.isEmpty())
        AccessibleControl::makeDecoration(label);
    else
        AccessibleControl::makeHeading(label);
    bar->addWidget(back);
    bar->addWidget(label, 1);
    column->addLayout(bar);
    column->addWidget(page, 1);
    coverOpeners_.push_back(focusToReturn());
    stack_->addWidget(cover);
    stack_->setCurrentWidget(cover);
    // Escape anywhere in the page goes back, as its back button does.
    FocusNavigation::holdKeyboard(cover, [this] { popCover(); });
    back->setFocus(Qt::OtherFocusReason);
}

void PresentationHost::popCover()
{
    if (stack_->count() <= 1)
        return;
    QWidget* top = stack_->widget(stack_->count() - 1);
    FocusNavigation::releaseKeyboard(top);
    stack_->removeWidget(top);
    top->deleteLater();
    stack_->setCurrentIndex(stack_->count() - 1);
    QPointer<QWidget> opener;
    if (!coverOpeners_.empty()) {
        opener = coverOpeners_.back();
        coverOpeners_.pop_back();
    }
    giveFocusBack(opener);
}

int PresentationHost::coverDepth() const
{
    return stack_->count() - 1;
}

QWidget* PresentationHost::pageHolding(const QWidget* widget) const
{
    for (int i = 0; i < stack_->count(); ++i)
        if (QWidget* page = stack_->widget(i); page == widget || page->isAncestorOf(widget))
            return page;
    return nullptr;
}

bool PresentationHost::alert(const QString& title, const QString& message,
    const std::vector<AlertPresenter::Action>& actions, const QStringList& bold)
{
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    if (bold.isEmpty()) {
        box->setInformativeText(message);
    } else {
        // Escaped first, so nothing in the message itself is read as markup.
        QString html = message.toHtmlEscaped();
        for (const QString& word : bold) {
            const QString escaped = word.toHtmlEscaped();
            html.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(escaped))),
                QStringLiteral("<b>%1</b>").arg(escaped));
        }
        html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        box->setInformativeText(html);
    }
    // The box's own label would guess the format from the text.
    if (auto* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(bold.isEmpty() ? Qt::PlainText : Qt::RichText);
    std::vector<std::pair<QAbstractButton*, std::function<void()>>> handlers;
    for (const auto& action : actions) {
        const auto role = action.cancel ? QMessageBox::RejectRole
            : action.destructive        ? QMessageBox::DestructiveRole
                                        : QMessageBox::AcceptRole;
        auto* button = box->addButton(action.title, role);
        if (action.cancel)
            box->setEscapeButton(button);
        handlers.emplace_back(button, action.handler);
    }
    if (actions.empty())
        box->addButton(QMessageBox::Ok);
    std::erase_if(openAlerts(), [](const QPointer<QMessageBox>& b) { return !b; });
    openAlerts().emplace_back(box);
    connect(box, &QMessageBox::buttonClicked, box, [handlers](QAbstractButton* clicked) {
        for (const auto& [button, handler] : handlers)
            if (button == clicked && handler) {
                // After the box has closed, so a handler may present the next alert.
                MainQueue::post(handler);
                return;
            }
    });
    box->open();
    return true;
}

void PresentationHost::withdrawAlerts(const QString& title)
{
    std::vector<QPointer<QMessageBox>> boxes;
    std::swap(boxes, openAlerts());
    for (const QPointer<QMessageBox>& box : boxes) {
        if (!box)
            continue;
        if (box->windowTitle() != title || !box->isVisible()) {
            openAlerts().push_back(box);
            continue;
        }
        // Unanswered: no button is clicked, so no handler runs (a close would take the escape
        // button's answer, or be refused by a box without one).
        box->hide();
        box->deleteLater();
    }
}

void PresentationHost::showToast(const QString& message, double seconds)
{
    if (!toast_)
        toast_ = new ToastView(message, this);
    toast_->setMessage(message);
    toast_->show();
    toast_->raise();
    placeOverlays();
    const int generation = ++toastGeneration_;
    QPointer<PresentationHost> self(this);
    MainQueue::after(seconds, [self, generation] {
        if (self && self->toast_ && self->toastGeneration_ == generation)
            self->toast_->hide();
    });
}

} // namespace voltaro

#include "ui/shell/fleet_presenters.h"

namespace voltaro {

FleetPresenters& FleetPresenters::shared()
{
    static FleetPresenters presenters;
    return presenters;
}

} // namespace voltaro
