/*
 * Wraps a content widget and turns left-button drags and Delete into a dismissal. An event filter
 * on the content and the widgets inside it feeds the pointer functions, as do the wrapper's own
 * mouse handlers. These turn global positions into offsets for the tracker, and place copies the
 * tracker's translation and opacity to the content. A dismissal calls onDismiss_ later through
 * MainQueue.
 */
#include "ui/control/notices/swipe_dismissible.h"

#include "platform/runtime/main_queue.h"
#include "ui/shell/focus_navigation.h"

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace voltaro {

SwipeDismissible::SwipeDismissible(QWidget* content, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
    , content_(content)
    , onDismiss_(std::move(onDismiss))
    , opacity_(new QGraphicsOpacityEffect(this))
{
    content_->setParent(this);
    opacity_->setOpacity(1.0);
    content_->setGraphicsEffect(opacity_);
    setFocusPolicy(Qt::StrongFocus);
    // A card that takes the focus is the one stop (Delete reaches this frame from it).
    FocusNavigation::setStopOnlyWhenEmpty(this);
    setAccessibleDescription(QStringLiteral("Drag sideways or press Delete to dismiss"));
    QSizePolicy policy = content_->sizePolicy();
    setSizePolicy(policy);
    watch(content_);
    place();
}

// Recurses because a button inside the content accepts its own mouse events, so a filter on the
// content alone would not see them. Children that are not widgets, such as layouts, are passed
// over.
void SwipeDismissible::watch(QObject* object)
{
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType())
            watch(child);
}

QSize SwipeDismissible::sizeHint() const
{
    return content_->sizeHint();
}

QSize SwipeDismissible::minimumSizeHint() const
{
    return content_->minimumSizeHint();
}

bool SwipeDismissible::hasHeightForWidth() const
{
    return content_->hasHeightForWidth();
}

int SwipeDismissible::heightForWidth(int width) const
{
    return content_->heightForWidth(width);
}

void SwipeDismissible::resizeEvent(QResizeEvent*)
{
    place();
}

void SwipeDismissible::place()
{
    content_->setGeometry(QRect(QPoint(int(tracker_.translation()), 0), size()));
    opacity_->setOpacity(tracker_.opacity());
}

bool SwipeDismissible::pointerPressed(QPointF global)
{
    if (tracker_.isDismissing())
        return false;
    pressedAt_ = global;
    return false; // the content still gets its press
}

bool SwipeDismissible::pointerMoved(QPointF global)
{
    if (!pressedAt_)
        return false;
    // Global positions stay valid while the content moves under the pointer; local ones would
    // shift along with it and disturb the offset.
    const QPointF delta = global - *pressedAt_;
    if (!tracker_.move(delta.x(), delta.y()))
        return false;
    place();
    return true;
}

bool SwipeDismissible::pointerReleased(QPointF global)
{
    if (!pressedAt_)
        return false;
    const QPointF delta = global - *pressedAt_;
    pressedAt_.reset();
    // Read before release, which clears the flag; read afterwards, it would be false and the end
    // of a drag would reach the content as a click.
    const bool dragged = tracker_.isDragging();
    if (tracker_.release(delta.x()))
        startDismissal(delta.x());
    place();
    return dragged; // a drag is not a click on the content
}

void SwipeDismissible::startDismissal(double direction)
{
    (void)direction;
    // Shows the final state at once, 300 px aside with opacity 0; the 0.2 s only delay the report.
    place();
    QPointer<SwipeDismissible> self(this);
    // The QPointer turns null if the wrapper is destroyed during the wait, and the callback is
    // then skipped.
    MainQueue::after(SwipeDismissTracker::flyOutDuration, [self] {
        if (self && self->onDismiss_)
            self->onDismiss_();
    });
}

bool SwipeDismissible::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // Widgets added later need the filter too, or a drag could not start on them.
    case QEvent::ChildAdded:
        if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
            watch(child);
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            return pointerPressed(static_cast<QMouseEvent*>(event)->globalPosition());
        break;
    case QEvent::MouseMove:
        // True, which keeps the move from the content, comes only once the drag has begun.
        return pointerMoved(static_cast<QMouseEvent*>(event)->globalPosition());
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            return pointerReleased(static_cast<QMouseEvent*>(event)->globalPosition());
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Presses that reach the wrapper itself (the content ignored them) count as well.
void SwipeDismissible::mousePressEvent(QMouseEvent* event)
{
    // When the filter has already recorded this press on its way to the content, that position is
    // kept.
    if (event->button() == Qt::LeftButton && !pressedAt_)
        pointerPressed(event->globalPosition());
    event->accept();
}

void SwipeDismissible::mouseMoveEvent(QMouseEvent* event)
{
    pointerMoved(event->globalPosition());
}

void SwipeDismissible::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pointerReleased(event->globalPosition());
}

void SwipeDismissible::keyPressEvent(QKeyEvent* event)
{
    // During a dismissal the key goes to the base class instead, so pressing it again cannot
    // schedule a second callback.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && tracker_.isDismissing() == false) {
        tracker_.dismiss(1.0);
        startDismissal(1.0);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace voltaro
