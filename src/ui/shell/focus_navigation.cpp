#include "ui/shell/focus_navigation.h"

#include "ui/kit/application_filter.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/keyboard_actions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStackedLayout>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace voltaro {

namespace {

constexpr const char* kStopWhenEmpty = "voltaroStopWhenEmpty";
constexpr const char* kFirstFocus = "voltaroFirstFocus";
constexpr const char* kUsableUnderScopes = "voltaroUsableUnderScopes";
constexpr const char* kHidesBehindScopes = "voltaroHidesBehindScopes";
constexpr const char* kReadInLayoutOrder = "voltaroReadInLayoutOrder";

// A scope holding its window's keyboard; the newest last.
struct Hold {
    QPointer<QWidget> scope;
    std::function<void()> close;
    QPointer<QWidget> last; // its control that had the focus last
};

std::vector<Hold>& holds()
{
    static std::vector<Hold> list;
    return list;
}

Hold* holdOf(const QWidget* window)
{
    auto& list = holds();
    std::erase_if(list, [](const Hold& h) { return !h.scope; });
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->scope->window() == window && it->scope->isVisible())
            return &*it;
    return nullptr;
}

bool inside(const QWidget* widget, const QWidget* scope)
{
    return widget == scope || scope->isAncestorOf(widget);
}

// A layout of our own (the cards in columns) is read a column at a time: what spans the columns
// above them first, then each column top to bottom, then what spans them below.
QList<QLayoutItem*> byColumns(QList<QLayoutItem*> items, const QRect& area)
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

// The items of `layout` in the order they are read.
QList<QLayoutItem*> readingItems(QLayout* layout)
{
    QList<QLayoutItem*> items;
    for (int i = 0; i < layout->count(); ++i)
        items << layout->itemAt(i);
    if (!qobject_cast<QBoxLayout*>(layout) && !qobject_cast<QGridLayout*>(layout) && !qobject_cast<QFormLayout*>(layout)
        && !qobject_cast<QStackedLayout*>(layout))
        items = byColumns(items, layout->geometry());
    return items;
}

// The children of `container` that `layout` (or a layout inside it) holds, in reading order.
void laidOutChildren(const QWidget* container, QLayout* layout, QList<QWidget*>& out)
{
    for (QLayoutItem* item : readingItems(layout)) {
        if (QWidget* w = item->widget()) {
            if (w->parentWidget() == container)
                out << w;
        } else if (QLayout* inner = item->layout()) {
            laidOutChildren(container, inner, out);
        }
    }
}

// The children of `container` that lie behind the scope holding its window's keyboard: those
// stacked below the child on the scope's way down (a toast raised over the scope stays).
QList<QObject*> behindScope(const QWidget* container)
{
    const Hold* hold = holdOf(container->window());
    if (!hold || !container->isAncestorOf(hold->scope))
        return {};
    const QWidget* way = hold->scope;
    while (way->parentWidget() != container)
        way = way->parentWidget();
    const QObjectList& stacking = container->children(); // the last stands highest
    return stacking.mid(0, stacking.indexOf(way));
}

// A container as Qt describes it to a reader, less what lies behind a scope; in the order Tab
// goes through it where it asked for that (Qt gives its children in the order they were made).
class ScopedContainerAccessible : public QAccessibleWidget {
public:
    explicit ScopedContainerAccessible(QWidget* widget)
        : QAccessibleWidget(widget)
    {
    }

    int childCount() const override { return static_cast<int>(shown().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QAccessibleInterface*> children = shown();
        return index >= 0 && index < children.size() ? children[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return static_cast<int>(shown().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> shown() const
    {
        const QList<QObject*> behind = behindScope(widget());
        QList<QAccessibleInterface*> out;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i)
            if (QAccessibleInterface* c = QAccessibleWidget::child(i); c && !behind.contains(c->object()))
                out << c;
        if (widget()->property(kReadInLayoutOrder).toBool() && widget()->layout()) {
            // What the layout holds in its order, then the rest where it stands, as Tab takes them.
            QList<QWidget*> laid;
            laidOutChildren(widget(), widget()->layout(), laid);
            const auto rank = [&](const QAccessibleInterface* c) {
                const auto* w = qobject_cast<const QWidget*>(c->object());
                const qsizetype at = w ? laid.indexOf(w) : -1;
                return at >= 0 ? std::tuple(qsizetype(0), at, 0)
                               : std::tuple(qsizetype(1), qsizetype(w ? w->y() : 0), w ? w->x() : 0);
            };
            std::stable_sort(out.begin(), out.end(),
                [&](const QAccessibleInterface* a, const QAccessibleInterface* b) { return rank(a) < rank(b); });
        }
        return out;
    }
};

// Tells readers that a container read in its layout's order may have changed its order.
class LayoutOrderWatch : public QObject {
public:
    explicit LayoutOrderWatch(QWidget* container)
        : QObject(container)
    {
        container->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) && !pending_
            && QAccessible::isActive()) {
            pending_ = true;
            // Once the layout has placed what it holds.
            QMetaObject::invokeMethod(
                this,
                [this, container = QPointer<QObject>(watched)] {
                    pending_ = false;
                    if (!container)
                        return;
                    QAccessibleEvent reorder(container, QAccessible::ObjectReorder);
                    QAccessible::updateAccessibility(&reorder);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool pending_ = false;
};

// Only for the containers that asked for it: Qt's description of any other widget stays as it is,
// and a widget being destroyed is no longer of its own class here.
QAccessibleInterface* scopedContainerFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()
        || !(object->property(kHidesBehindScopes).toBool() || object->property(kReadInLayoutOrder).toBool())
        || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new ScopedContainerAccessible(static_cast<QWidget*>(object));
}

// Whether `widget` or a widget around it is deleting its children: Qt empties each child's place
// in the list as it deletes that child, so the list has a gap, or no longer holds the way down.
bool beingTornDown(const QWidget* widget)
{
    for (const QWidget* way = widget; way->parentWidget(); way = way->parentWidget()) {
        const QObjectList& children = way->parentWidget()->children();
        if (children.contains(nullptr) || !children.contains(way))
            return true;
    }
    return widget->children().contains(nullptr);
}

// Readers told of a scope taking or leaving the keyboard: what it covers stops or starts showing.
// Nothing is told while the window or a part of it around the scope is being torn down: there is
// nothing left to show, and the children Qt is deleting are no longer there to be named.
void tellReaders(const QWidget* scope, bool covered)
{
    if (!QAccessible::isActive() || !scope || beingTornDown(scope))
        return;
    for (const QWidget* container = scope->parentWidget(); container; container = container->parentWidget()) {
        if (!container->property(kHidesBehindScopes).toBool())
            continue;
        const QObjectList& stacking = container->children();
        const QWidget* way = scope;
        while (way->parentWidget() != container)
            way = way->parentWidget();
        for (QObject* child : stacking.mid(0, stacking.indexOf(way)))
            if (child && child->isWidgetType() && static_cast<QWidget*>(child)->isVisible()) {
                QAccessibleEvent event(child, covered ? QAccessible::ObjectHide : QAccessible::ObjectShow);
                QAccessible::updateAccessibility(&event);
            }
        QAccessibleEvent reorder(const_cast<QWidget*>(container), QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
}

// The screen being built that keeps its first focus on its first control (see
// focusFirstWhileBuilding).
struct Building {
    QPointer<QWidget> root;
    QPointer<QWidget> chosen;
    std::function<QWidget*()> pick;
    bool active = false;
    bool queued = false;
};

Building& building()
{
    static Building current;
    return current;
}

// The focused control a person can see: kept in view while the content around it changes, until
// they scroll it out of view themselves.
QPointer<QWidget>& keptInView()
{
    static QPointer<QWidget> kept;
    return kept;
}

// The scroll area whose content `widget` is.
QScrollArea* scrolling(const QWidget* widget)
{
    QWidget* viewport = widget->parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->widget() == widget ? area : nullptr;
}

// The middle of `widget` lies inside the viewport of every scroll area around it.
bool inView(const QWidget* widget)
{
    for (QWidget* p = widget->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (area && area->widget() && area->widget()->isAncestorOf(widget)
            && !area->viewport()->rect().contains(widget->mapTo(area->viewport(), widget->rect().center())))
            return false;
    }
    return true;
}

bool isTabStop(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled();
}

struct Walk {
    QWidget* root;
    QList<QWidget*> out;
    QSet<QWidget*> visited;
    // A control counted as a stop where it stands although it cannot take the focus now: the one
    // whose focus waits in its place.
    const QWidget* also = nullptr;

    void layout(QLayout* layout)
    {
        for (QLayoutItem* item : readingItems(layout)) {
            if (QWidget* w = item->widget())
                widget(w);
            else if (QLayout* inner = item->layout())
                this->layout(inner);
        }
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
        const bool stop = isTabStop(w) || w == also;
        if (stop)
            out.append(w);
        if (QLayout* own = w->layout())
            layout(own);
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget())
            widget(area->widget());
        QList<QWidget*> free;
        for (QObject* child : w->children())
            if (child && child->isWidgetType() && !visited.contains(static_cast<QWidget*>(child)))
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
    installApplicationFilterOnce<FocusNavigation>();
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
    // A scope holding the keyboard keeps Tab to itself, wherever the focus happens to be.
    const Hold* hold = holdOf(from->window());
    QWidget* root = hold ? hold->scope.data() : from->window();
    // The focus waiting in the place of a control that cannot take it goes on from there: from the
    // control where it stands, from the place itself where the control is hidden.
    QWidget* waiting = DisabledFocus::waitingFor(from);
    if (waiting && !waiting->isVisible())
        waiting = from;
    Walk walk {root, {}, {}, waiting};
    walk.widget(root);
    QList<QWidget*> stops;
    for (QWidget* w : walk.out)
        if (w->isVisible())
            stops << w;
    const qsizetype at = stops.indexOf(waiting ? waiting : from);
    if (hold && (at < 0 || stops.size() < 2)) {
        if (at < 0)
            (stops.isEmpty() ? root : stops[forward ? 0 : stops.size() - 1])
                ->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    if (at < 0 || stops.size() < 2)
        return false;
    const qsizetype count = stops.size();
    stops[(at + (forward ? 1 : count - 1)) % count]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void FocusNavigation::holdKeyboard(QWidget* scope, std::function<void()> close)
{
    if (!scope)
        return;
    install();
    releaseKeyboard(scope);
    holds().push_back({scope, std::move(close), nullptr});
    // Once it shows (its presenter shows it after this).
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [scope = QPointer<QWidget>(scope)] {
            if (scope && scope->isVisible() && keyboardHolder(scope->window()) == scope)
                tellReaders(scope, true);
        },
        Qt::QueuedConnection);
}

void FocusNavigation::releaseKeyboard(QWidget* scope)
{
    const bool held = std::any_of(holds().begin(), holds().end(), [scope](const Hold& h) { return h.scope == scope; });
    std::erase_if(holds(), [scope](const Hold& h) { return !h.scope || h.scope == scope; });
    if (held)
        tellReaders(scope, false);
}

ScopeContainer::ScopeContainer(QWidget* parent)
    : QWidget(parent)
{
    FocusNavigation::hideBehindScopesFromReaders(this);
}

namespace {

void installContainerFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(scopedContainerFactory);
        return true;
    }();
    (void)installed;
}

// A reader already told of `widget` holds Qt's description of it: it goes, and ours answers.
void describeAnew(QWidget* widget)
{
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(widget);
    if (known && !dynamic_cast<ScopedContainerAccessible*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace

void FocusNavigation::hideBehindScopesFromReaders(QWidget* container)
{
    installContainerFactory();
    container->setProperty(kHidesBehindScopes, true);
}

void FocusNavigation::readInLayoutOrder(QWidget* container)
{
    if (!container || container->property(kReadInLayoutOrder).toBool())
        return;
    installContainerFactory();
    container->setProperty(kReadInLayoutOrder, true);
    describeAnew(container);
    new LayoutOrderWatch(container);
}

QWidget* FocusNavigation::keyboardHolder(const QWidget* window)
{
    const Hold* hold = window ? holdOf(window) : nullptr;
    return hold ? hold->scope.data() : nullptr;
}

void FocusNavigation::setFirstFocus(QWidget* scope, QWidget* first)
{
    scope->setProperty(kFirstFocus, QVariant::fromValue(QPointer<QWidget>(first)));
}

QWidget* FocusNavigation::firstFocus(QWidget* scope)
{
    const auto named = scope->property(kFirstFocus).value<QPointer<QWidget>>();
    if (named && named->isVisible() && named->isEnabled() && inside(named, scope))
        return named;
    QWidget* first = firstTabStop(scope);
    return first ? first : scope;
}

void FocusNavigation::setUsableUnderScopes(QObject* action)
{
    action->setProperty(kUsableUnderScopes, true);
}

void FocusNavigation::focusFirstWhileBuilding(QWidget* root, std::function<QWidget*()> pick)
{
    install();
    building() = {root, nullptr, std::move(pick), root != nullptr, false};
    repick();
}

void FocusNavigation::repick()
{
    Building& b = building();
    b.queued = false;
    if (!b.active)
        return;
    QWidget* focus = b.root ? b.root->window()->focusWidget() : nullptr;
    // The focus is still where it was put, or where Qt moved it when that control went away.
    const bool ours = !b.chosen || focus == b.chosen || !b.chosen->isVisible() || !b.chosen->isEnabled();
    if (!b.root || !ours || keyboardHolder(b.root->window())) {
        b = {};
        return;
    }
    if (!b.root->isVisible())
        return;
    QWidget* next = b.pick ? b.pick() : nullptr;
    if (!next)
        return;
    b.chosen = next;
    if (next != focus)
        next->setFocus(Qt::TabFocusReason);
}

void FocusNavigation::noteBuilding(QWidget* widget, QEvent* event)
{
    Building& b = building();
    if (!b.active)
        return;
    if (!b.root) {
        b = {};
        return;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        if (event->spontaneous() && widget->window() == b.root->window())
            b = {}; // the person acts: the focus is theirs now
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::LayoutRequest:
        if (!b.queued && inside(widget, b.root)) {
            b.queued = true;
            QMetaObject::invokeMethod(
                this, [] { repick(); }, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
}

bool FocusNavigation::blockedShortcut(QObject* target, QShortcutEvent* event)
{
    if (target->property(kUsableUnderScopes).toBool())
        return false;
    QList<QWidget*> owners;
    if (target->isWidgetType())
        owners << static_cast<QWidget*>(target); // a button's own shortcut
    else if (auto* action = qobject_cast<QAction*>(target)) {
        for (QObject* object : action->associatedObjects())
            if (object->isWidgetType())
                owners << static_cast<QWidget*>(object);
    } else if (qobject_cast<QShortcut*>(target) && target->parent() && target->parent()->isWidgetType())
        owners << static_cast<QWidget*>(target->parent());
    for (QWidget* owner : owners) {
        Hold* hold = holdOf(owner->window());
        if (!hold || inside(owner, hold->scope) || qobject_cast<QMenuBar*>(owner))
            continue;
        // A shortcut of the screen behind; its Escape is the scope's own.
        if (event->key() == QKeySequence(Qt::Key_Escape) && hold->close)
            std::function<void()>(hold->close)();
        return true;
    }
    return false;
}

bool FocusNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Shortcut)
        return blockedShortcut(watched, static_cast<QShortcutEvent*>(event));
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    noteBuilding(widget, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape that no control of a scope took for itself closes the scope.
        if (key->key() == Qt::Key_Escape && !widget->isWindow()) {
            if (Hold* hold = holdOf(widget->window()); hold && hold->scope == widget && hold->close) {
                std::function<void()>(hold->close)();
                key->accept();
                return true;
            }
        }
        const auto modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // The chain Qt keeps follows the order the controls were made in: Tab walks the screen
        // as it reads instead.
        if (tab && modifiers == Qt::NoModifier && widget == QApplication::focusWidget()
            && step(widget, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier))) {
            key->accept();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu: {
        // Behind a scope nothing takes a click; the menu bar beside it holds only Quit.
        if (!widget->isWindow() && !qobject_cast<QMenuBar*>(widget))
            if (const Hold* hold = holdOf(widget->window()); hold && !inside(widget, hold->scope))
                return true;
        // A scroll of the person's own may take the focused control out of view: it stays so.
        if (event->type() == QEvent::Wheel
            || (event->type() == QEvent::MouseButtonRelease && qobject_cast<QScrollBar*>(widget)))
            QMetaObject::invokeMethod(
                this,
                [] {
                    QWidget* focus = QApplication::focusWidget();
                    keptInView() = focus && inView(focus) ? focus : nullptr;
                },
                Qt::QueuedConnection);
        break;
    }
    case QEvent::FocusIn: {
        if (widget->isWindow())
            break;
        if (Hold* hold = holdOf(widget->window())) {
            if (!inside(widget, hold->scope)) {
                // Moved behind the scope (by a click that got through, or by the screen): back in.
                QWidget* back = hold->last && hold->last->isVisible() && hold->last->isEnabled()
                    ? hold->last.data()
                    : firstFocus(hold->scope);
                if (back != widget && inside(back, hold->scope)) {
                    back->setFocus(Qt::OtherFocusReason);
                    return false;
                }
            } else {
                hold->last = widget;
            }
        }
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason && widget->isVisible())
            scrollIntoView(widget);
        keptInView() = widget;
        break;
    }
    case QEvent::Show:
        // A sheet or an alert opens with its first focus given by Qt, for no key: the style would
        // show where it is only after a Tab (a slider then takes arrows with nothing drawn). It
        // opens as a keyboard user meets it, its focus shown.
        if (widget->isWindow() && qobject_cast<QDialog*>(widget))
            widget->setAttribute(Qt::WA_KeyboardFocusChange);
        break;
    case QEvent::Polish:
        // A scroll area's viewport stands in for it as focused: a reader would hear an unnamed
        // filler focused inside the focused control. The area alone has the focus.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget); area && area->viewport()->focusProxy() == area)
            area->viewport()->setFocusProxy(nullptr);
        break;
    case QEvent::Resize:
        // The content grew or shrank: the focused control a person could see stays in view,
        // once the content has laid itself out again.
        if (QScrollArea* area = scrolling(widget)) {
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus == keptInView() && widget->isAncestorOf(focus))
                QMetaObject::invokeMethod(
                    this,
                    [area = QPointer<QScrollArea>(area), focus = QPointer<QWidget>(focus)] {
                        if (area && focus && focus == keptInView() && focus->isVisible() && !inView(focus))
                            scrollIntoView(focus);
                    },
                    Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace voltaro
