#pragma once

#include "platform/runtime/published.h"

#include <QObject>
#include <QPointer>

class QAbstractAnimation;
class QWidget;

namespace voltaro {

// Runs a looping animation only while it shows something moving: its widget is on screen (shown,
// in a shown window that is not minimised), its owner says something is in progress, and the
// desktop does not ask for reduced motion. A stopped animation costs no timer and no repaint.
class ShownAnimation : public QObject {
    Q_OBJECT
public:
    // Both belong to the caller; the animation is expected to be a child of the widget.
    ShownAnimation(QWidget* widget, QAbstractAnimation* animation);
    ~ShownAnimation() override;

    // Whether there is something in progress to show (true until said otherwise).
    void setInProgress(bool inProgress);
    bool isRunning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QPointer<QWidget> widget_;
    QPointer<QAbstractAnimation> animation_;
    bool onScreen_ = false;
    bool inProgress_ = true;
    bool reduced_ = false;
    Subscription motion_;
};

} // namespace voltaro
