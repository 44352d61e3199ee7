#include "ui/kit/shown_animation.h"

#include "ui/kit/motion.h"

#include <QAbstractAnimation>
#include <QEvent>
#include <QWidget>

namespace voltaro {

ShownAnimation::ShownAnimation(QWidget* widget, QAbstractAnimation* animation)
    : QObject(widget)
    , widget_(widget)
    , animation_(animation)
    , onScreen_(widget->isVisible() && !widget->window()->isMinimized())
{
    // Show and hide reach every widget inside, also when the window is minimised or restored
    // (as spontaneous events): the widget's own events say whether it is on screen.
    widget->installEventFilter(this);
    motion_ = Motion::shared().reduced.subscribe([this](bool reduced) {
        reduced_ = reduced;
        apply();
    });
}

ShownAnimation::~ShownAnimation()
{
    motion_.reset();
}

void ShownAnimation::setInProgress(bool inProgress)
{
    inProgress_ = inProgress;
    apply();
}

bool ShownAnimation::isRunning() const
{
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

bool ShownAnimation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        onScreen_ = event->type() == QEvent::Show;
        apply();
    }
    return QObject::eventFilter(watched, event);
}

void ShownAnimation::apply()
{
    if (!animation_)
        return;
    const bool run = onScreen_ && inProgress_ && !reduced_;
    if (run && animation_->state() != QAbstractAnimation::Running)
        animation_->start();
    else if (!run && animation_->state() == QAbstractAnimation::Running)
        animation_->pause(); // a paused turn resumes where it stood
}

} // namespace voltaro
