#include "ui/kit/disabled_focus.h"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <optional>

namespace voltaro {

namespace {

class FocusFollowsEnabled : public QObject {
public:
    explicit FocusFollowsEnabled(QWidget* widget)
        : QObject(widget)
        , widget_(widget)
    {
        setObjectName(QStringLiteral("disabledFocus"));
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::EnabledChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        if (!widget_->isEnabled()) {
            if (widget_->focusPolicy() != Qt::NoFocus) {
                kept_ = widget_->focusPolicy();
                widget_->setFocusPolicy(Qt::NoFocus);
            }
        } else if (kept_) {
            // The policy it had when it was disabled (a screen may have changed it since it was made).
            widget_->setFocusPolicy(*kept_);
            kept_.reset();
        }
    }

    QWidget* widget_;
    std::optional<Qt::FocusPolicy> kept_;
};

} // namespace

void DisabledFocus::follow(QWidget* widget)
{
    if (!widget || widget->findChild<QObject*>(QStringLiteral("disabledFocus"), Qt::FindDirectChildrenOnly))
        return;
    new FocusFollowsEnabled(widget);
}

} // namespace voltaro
