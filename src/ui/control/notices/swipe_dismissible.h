#pragma once

#include "ui/control/notices/swipe_dismiss_tracker.h"

#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

namespace voltaro {

// A notice the user can drag sideways: a horizontal mouse drag past 10 px moves it and fades it,
// a release beyond 80 px flies it out and reports the dismissal 0.2 s later; a shorter one puts
// it back. Delete (or Backspace) on the focused notice dismisses it too. Clicks and keys of the
// content keep working.
class SwipeDismissible : public QWidget {
    Q_OBJECT
public:
    // Takes `content`.
    SwipeDismissible(QWidget* content, std::function<void()> onDismiss, QWidget* parent = nullptr);

    const SwipeDismissTracker& tracker() const { return tracker_; }
    QWidget* content() const { return content_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void watch(QObject* object);
    bool pointerPressed(QPointF global);
    bool pointerMoved(QPointF global);
    bool pointerReleased(QPointF global);
    void startDismissal(double direction);
    void place();

    QWidget* content_;
    std::function<void()> onDismiss_;
    SwipeDismissTracker tracker_;
    QGraphicsOpacityEffect* opacity_;
    std::optional<QPointF> pressedAt_;
};

} // namespace voltaro
