#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace voltaro::test {

// Counts what a widget tree asks of the toolkit while it lives: paints, and layout passes or
// style changes (either sets the tree's geometry going again).
class RedrawCounter : public QObject {
public:
    explicit RedrawCounter(QWidget* root)
        : root_(root)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType() || (watched != root_ && !root_->isAncestorOf(static_cast<QWidget*>(watched))))
            return false;
        if (event->type() == QEvent::Paint)
            ++paints;
        else if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::StyleChange)
            ++layouts;
        return false;
    }

    int paints = 0;
    int layouts = 0;

private:
    QWidget* root_;
};

} // namespace voltaro::test
