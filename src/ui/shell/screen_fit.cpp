/*
 * Fits a window and its frame into the free area of its screen. Events from the widget and its
 * native handle ask for a fit, which is queued so that several requests become one pass. That pass
 * measures the frame, lets fitted() work out the target rectangle and applies only what differs.
 * Sizes are converted with care throughout, since a widget is resized by its content but moved by
 * its frame.
 */
#include "ui/shell/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace voltaro {

ScreenFit::ScreenFit(QWidget* window, Resizes resizes)
    : QObject(window)
    , window_(window)
    , resizes_(resizes)
{
    // The window is also this object's parent, so the filter goes away with it.
    window->installEventFilter(this);
}

QMargins ScreenFit::frameMargins(const QWidget* window)
{
    // A content of 800x600 at (104,127) in a frame of 808x635 at (100,100) gives margins of 4
    // left, 27 top, 4 right and 8 bottom.
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
        outer.bottom() - inner.bottom());
}

QRect ScreenFit::fitted(const QRect& frame, const QMargins& margins, const QRect& area, const QSize& minimum)
{
    const QSize edges(margins.left() + margins.right(), margins.top() + margins.bottom());
    // The order decides who wins: the minimum enlarges first, then the area cuts it back, and the
    // last step keeps the size from going negative. With edges of 8x35 in an area of 1000x700, a
    // minimum width of 1100 ends as 992.
    const QSize content
        = (frame.size() - edges).expandedTo(minimum).boundedTo(area.size() - edges).expandedTo(QSize(0, 0));
    QRect placed(frame.topLeft(), content + edges);
    // QRect::right() is left + width - 1, hence the + 1. A frame 808 wide at 500 in an area from 0
    // to 999 moves to 192. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp does not allow.
    placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
    return placed;
}

void ScreenFit::resizeInside(QWidget* window, const QSize& size)
{
    const Qt::WindowStates full = Qt::WindowMaximized | Qt::WindowFullScreen;
    // Only the maximised and full-screen bits are cleared; a minimised window stays minimised.
    if (window->windowState() & full)
        window->setWindowState(window->windowState() & ~full);
    const QMargins margins = frameMargins(window);
    // The size asked for is that of the content, while fitted() works on whole frames, so the
    // margins are added here and taken off again before resize().
    const QRect frame(window->frameGeometry().topLeft(), size.grownBy(margins));
    const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    // screenAt() gives null when the frame's centre lies on no screen.
    if (!screen)
        screen = window->screen();
    const QRect placed = screen ? fitted(frame, margins, screen->availableGeometry(), window->minimumSize()) : frame;
    window->resize(placed.size().shrunkBy(margins));
    if (placed.topLeft() != window->frameGeometry().topLeft())
        window->move(placed.topLeft());
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    // Shown on screen: on X11 the window manager has framed (and placed) the window by then.
    if (watched == window_->windowHandle() && event->type() == QEvent::Expose && !framed_)
        fitLater();
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Show:
            if (QWindow* handle = window_->windowHandle())
                handle->installEventFilter(this); // the handle may be new; Qt keeps one filter per object
            placing_.start();
            fitLater();
            break;
        case QEvent::Resize:
            // A kept window is followed only until its frame has been seen; after that a resize
            // neither fits it nor restarts the placing time.
            if (resizes_ == Resizes::fitted || !framed_) {
                placing_.start();
                fitLater();
            }
            break;
        case QEvent::Move:
            // With the frame seen, a move 1500 ms after the show is fitted and one at 2500 ms is
            // left alone, unless a resize restarted the clock.
            if (!framed_ || (placing_.isValid() && placing_.elapsed() < kPlacingMs))
                fitLater();
            break;
        case QEvent::Hide:
            framed_ = false; // mapped again, it is framed and placed again
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFit::fitLater()
{
    if (queued_)
        return;
    queued_ = true;
    // After the event that asked: the window system has the window's new frame by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before fit(), whose own resize and move raise events that may need to queue
            // another pass.
            queued_ = false;
            fit();
        },
        Qt::QueuedConnection);
}

void ScreenFit::fit()
{
    if (!window_->isVisible()
        || (window_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect frame = window_->frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window_->screen();
    if (!screen)
        return;
    const QMargins margins = frameMargins(window_);
    // Zero margins do not count as framed, so until a frame appears moves are fitted even after
    // the placing time has run out.
    if (!margins.isNull())
        framed_ = true;
    const QRect area = screen->availableGeometry();
    // A smallest size the area has no room for would hold the window off it.
    const QSize room = area.size().shrunkBy(margins);
    if (window_->minimumWidth() > room.width() || window_->minimumHeight() > room.height())
        window_->setMinimumSize(window_->minimumSize().boundedTo(room));
    const QRect placed = fitted(frame, margins, area, window_->minimumSize());
    const QSize content = placed.size().shrunkBy(margins);
    // Both calls are made only on a difference. Without these tests each pass would ask for the
    // next one even with the window in place.
    if (content != window_->size())
        window_->resize(content);
    if (placed.topLeft() != frame.topLeft())
        window_->move(placed.topLeft());
}

} // namespace voltaro
