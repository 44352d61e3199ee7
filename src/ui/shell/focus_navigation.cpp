#include "ui/shell/focus_navigation.h"

#include "ui/kit/keyboard_actions.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QStackedLayout>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace voltaro {

namespace {

constexpr const char* kStopWhenEmpty = "voltaroStopWhenEmpty";

bool isTabStop(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled();
}

struct Walk {
    QWidget* root;
    QList<QWidget*> out;
    QSet<QWidget*> visited;

    void layout(QLayout* layout)
    {
        QList<QLayoutItem*> items;
        for (int i = 0; i < layout->count(); ++i)
            items << layout->itemAt(i);
        if (!qobject_cast<QBoxLayout*>(layout) && !qobject_cast<QGridLayout*>(layout)
            && !qobject_cast<QFormLayout*>(layout) && !qobject_cast<QStackedLayout*>(layout))
            items = byColumns(items, layout->geometry());
        for (QLayoutItem* item : items) {
            if (QWidget* w = item->widget())
                widget(w);
            else if (QLayout* inner = item->layout())
                this->layout(inner);
        }
    }

    // A layout of our own (the cards in columns) is read a column at a time: what spans the
    // columns above them first, then each column top to bottom, then what spans them below.
    static QList<QLayoutItem*> byColumns(QList<QLayoutItem*> items, const QRect& area)
    {
        const auto wide = [&](const QLayoutItem* item) { return item->geometry().width() > area.width() * 3 / 4; };
        int columnsTop = std::numeric_limits<int>::max();
        for (const QLayoutItem* item : items)
            if (!wide(item) && !item->isEmpty())
                columnsTop = std::min(columnsTop, item->geometry().top());
        const auto band = [&](const QLayoutItem* item) {
            if (!wide(item))
                return 1;
            return item->geometry().top() < columnsTop ? 0 : 2;
        };
        std::stable_sort(items.begin(), items.end(), [&](const QLayoutItem* a, const QLayoutItem* b) {
            const QRect ga = a->geometry();
            const QRect gb = b->geometry();
            return std::tuple(band(a), band(a) == 1 ? ga.left() : 0, ga.top())
                < std::tuple(band(b), band(b) == 1 ? gb.left() : 0, gb.top());
        });
        return items;
    }

    // The widget, then what its layout holds in the layout's order, then its children outside the
    // layout (overlays, scroll area contents) where they stand, top to bottom, left to right, in
    // the order they were made where they stand level. Other windows (sheets, menus) have chains
    // of their own.
    void widget(QWidget* w)
    {
        if (visited.contains(w) || w->isHidden() || (w != root && w->isWindow()))
            return;
        visited.insert(w);
        const qsizetype at = out.size();
        const bool stop = isTabStop(w);
        if (stop)
            out.append(w);
        if (QLayout* own = w->layout())
            layout(own);
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget())
            widget(area->widget());
        QList<QWidget*> free;
        for (QObject* child : w->children())
            if (child->isWidgetType() && !visited.contains(static_cast<QWidget*>(child)))
                free << static_cast<QWidget*>(child);
        std::stable_sort(free.begin(), free.end(),
            [](const QWidget* a, const QWidget* b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
        for (QWidget* child : free)
            widget(child);
        // A frame around controls of its own is no stop of its own.
        if (stop && out.size() > at + 1 && w->property(kStopWhenEmpty).toBool())
            out.removeAt(at);
    }
};

} // namespace

void FocusNavigation::install()
{
    static FocusNavigation* installed = nullptr;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new FocusNavigation();
    installed->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

void FocusNavigation::setStopOnlyWhenEmpty(QWidget* widget)
{
    widget->setProperty(kStopWhenEmpty, true);
}

QList<QWidget*> FocusNavigation::readingOrder(QWidget* root)
{
    Walk walk {root, {}, {}};
    if (root)
        walk.widget(root);
    return walk.out;
}

QWidget* FocusNavigation::firstTabStop(QWidget* root)
{
    for (QWidget* w : readingOrder(root))
        if (w != root && w->isVisible() && !KeyboardActions::isDestructive(w))
            return w;
    return nullptr;
}

void FocusNavigation::scrollIntoView(QWidget* widget)
{
    // Innermost first: an outer area then brings the inner one, scrolled, into view.
    for (QWidget* p = widget ? widget->parentWidget() : nullptr; p && !p->isWindow(); p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget, 16, 16);
    }
}

bool FocusNavigation::step(QWidget* from, bool forward)
{
    // A text editor that takes Tab as text keeps it.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(from); edit && !edit->tabChangesFocus())
        return false;
    if (auto* edit = qobject_cast<QTextEdit*>(from); edit && !edit->tabChangesFocus())
        return false;
    QList<QWidget*> stops;
    for (QWidget* w : readingOrder(from->window()))
        if (w->isVisible())
            stops << w;
    const qsizetype at = stops.indexOf(from);
    if (at < 0 || stops.size() < 2)
        return false;
    const qsizetype count = stops.size();
    stops[(at + (forward ? 1 : count - 1)) % count]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool FocusNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // The chain Qt keeps follows the order the controls were made in: Tab walks the screen
        // as it reads instead.
        if (tab && modifiers == Qt::NoModifier && widget == QApplication::focusWidget()
            && step(widget, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier))) {
            key->accept();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason && widget->isVisible())
            scrollIntoView(widget);
    }
    return false;
}

} // namespace voltaro
