/*
 * Shows the week's charging schedules as a list or a grid of day cards and keeps them in step with
 * a shared SchedulerModel. A new model revision runs refresh(), which shows the loading page,
 * builds the content or updates it in place, and then present(), which opens the editor sheet or
 * delete alert the model's fields ask for. Clicks go the other way, as calls on the model through
 * weak references. dayCard() fills a day's slot in dayParts_ with widgets, and updateDay() and
 * orderTabs() rely on those pointers, so cards have to be built before they are updated.
 */
#include "ui/scheduler/scheduler_view.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/glass_card.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/theme.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"
#include "ui/scheduler/schedule_editor_view.h"
#include "ui/shell/presentation_host.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace voltaro {

namespace {

QLabel* text(const QString& value, int px, QFont::Weight weight, QWidget* parent, const QColor& color = {})
{
    auto* label = new QLabel(parent);
    // Set before the text, so that characters that look like markup are shown as they are instead
    // of being detected as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    // Said without the emoji that decorate it ("⚠️ This action cannot be undone").
    if (const QString said = AccessibleControl::spoken(value); said != value && !said.isEmpty())
        label->setAccessibleName(said);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    label->setFont(f);
    // The default argument is an invalid QColor, which leaves the label with its inherited text
    // colour.
    if (color.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    return label;
}

// Draws the icon at the parent's pixel ratio, so the parent must not be null. The label is 2
// pixels larger than the icon each way: size 16 gives an 18 by 18 label.
QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(IconRegistry::pixmap(name, QSize(size, size), color, parent->devicePixelRatioF()));
    label->setFixedSize(size + 2, size + 2);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A glass card that acts as one button: click, Enter or Space runs `action`.
class ClickableCard : public GlassCard {
public:
    ClickableCard(qreal radius, QColor tint, std::function<void()> action, QWidget* parent)
        : GlassCard(radius, std::move(tint), parent)
        , action_(std::move(action))
    {
        setFocusPolicy(Qt::StrongFocus);
        DisabledFocus::follow(this);
        setCursor(Qt::PointingHandCursor);
        // Assistive tools get the same action as mouse and keyboard. The callback is looked up
        // when it runs, and an empty one does nothing.
        AccessibleControl::make(this, AccessibleControl::Kind::button, [this] {
            if (action_)
                action_();
        });
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Runs on release and only inside the card, so a press can be called off by dragging away
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_)
            action_();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // A held key runs the action once: its auto-repeats are swallowed here without acting and
        // do not travel on to the base class. With no action set, the keys are passed on like any
        // others.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            && action_) {
            if (!event->isAutoRepeat())
                action_();
            return;
        }
        GlassCard::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints first, so that the focus ring lies on top of the glass. The ring
        // is inset by 1 pixel to stay within the widget.
        GlassCard::paintEvent(event);
        if (hasFocus()) {
            QPainter p(this);
            paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius());
        }
    }

private:
    std::function<void()> action_;
};

QColor levelColor(const QString& name)
{
    return Palette::current().named(name);
}

// One entry of a day: its time and its two levels, as one button that opens the editor. The
// same row shows whichever entry is at its place after a change.
class EntryRow : public ClickableCard {
public:
    // The base class is constructed before this class's members, so its arguments use the
    // parameters grid and small, not grid_ and small_. The click callback reads model_, day_ and
    // index_ when it runs, and therefore opens the entry the row shows at that moment, not the one
    // it was made for.
    EntryRow(std::weak_ptr<SchedulerModel> model, bool grid, bool small, QWidget* parent)
        : ClickableCard(
            grid ? 8 : (small ? 12 : 16), grid ? withOpacity(Palette::current().green, 0.3) : Palette::current().green,
            [this] {
                if (auto m = model_.lock())
                    m->requestEdit(day_, index_);
            },
            parent)
        , model_(std::move(model))
        , grid_(grid)
        , small_(small)
    {
        const Palette& pal = Palette::current();
        auto* line = new QHBoxLayout(this);
        const int h = grid ? 12 : (small ? 16 : 20);
        const int v = grid ? 8 : (small ? 12 : 16);
        line->setContentsMargins(h, v, h, v);
        line->setSpacing(grid ? 8 : 16);
        if (grid) {
            // Stays empty until setItem() fills it. The fixed width lines up the level columns of
            // rows above each other.
            time_ = text(QString(), 14, QFont::Bold, this);
            time_->setFixedWidth(50);
            line->addWidget(time_);
        } else {
            auto* timeBlock = new QVBoxLayout();
            timeBlock->setSpacing(small ? 2 : 4);
            time_ = text(QString(), small ? 20 : 22, QFont::Bold, this);
            timeBlock->addWidget(time_);
            timeBlock->addWidget(text(QStringLiteral("End Time"), 11, QFont::Normal, this, pal.secondaryLabel));
            line->addLayout(timeBlock);
        }
        line->addStretch(1);
        // chip() stores the label pointers in base_ and topup_, so both calls must come before the
        // first setItem().
        line->addWidget(chip(base_, true));
        line->addWidget(grid
                ? symbol(QStringLiteral("arrow.right"), 10, pal.secondaryLabel, this)
                : symbol(QStringLiteral("arrow.right.circle.fill"), small ? 14 : 16, withOpacity(pal.blue, 0.6), this));
        line->addWidget(chip(topup_, false));
        if (!grid)
            line->addWidget(symbol(QStringLiteral("chevron.right"), small ? 12 : 14, pal.secondaryLabel, this));
    }

    const QString& id() const { return id_; }

    // Points the row at another entry without rebuilding it. The day indexes the weekday names and
    // the index is the entry's place within that day; both are handed to requestEdit() on a click,
    // so they must be renewed whenever entries move.
    void setItem(int day, int index, const ScheduleItem& item)
    {
        day_ = day;
        index_ = index;
        id_ = item.id;
        const QString time = shownTime(item.content);
        time_->setText(time);
        // restoreFocus() depends on this form: it looks for the whole name first and then takes
        // the part before the first space as the day.
        setAccessibleName(weekdays[day] + u' ' + time);
        setAccessibleDescription(QStringLiteral("Base %1%, top-up %2%").arg(item.baseLevel).arg(item.topupLevel));
        setLevel(base_, item.baseLevel, true);
        setLevel(topup_, item.topupLevel, false);
    }

private:
    // The widgets of one level display and the level they last drew. The start value of -1 differs
    // from any real percentage, so the first setLevel() draws.
    struct Chip {
        QLabel* icon = nullptr;
        QLabel* percent = nullptr;
        int level = -1;
    };

    // Builds the icon, the percentage and, outside the grid, a caption, and leaves the pointers in
    // c for setLevel(). The icon size worked out here must match the one in setLevel(): 16 in the
    // grid, 20 in a small list, 24 otherwise.
    QWidget* chip(Chip& c, bool base)
    {
        auto* box = new QWidget(this);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(grid_ ? 2 : 4);
        const int size = grid_ ? 16 : (small_ ? 20 : 24);
        c.icon = new QLabel(box);
        c.icon->setFixedSize(size + 2, size + 2);
        c.icon->setAlignment(Qt::AlignCenter);
        v->addWidget(c.icon, 0, Qt::AlignHCenter);
        c.percent = text(QString(), grid_ ? 10 : 12, QFont::DemiBold, box);
        c.percent->setAlignment(Qt::AlignCenter);
        v->addWidget(c.percent);
        if (!grid_) {
            auto* caption = text(base ? QStringLiteral("Base Level") : QStringLiteral("Top-up Level"), 10,
                QFont::Normal, box, Palette::current().secondaryLabel);
            caption->setAlignment(Qt::AlignCenter);
            v->addWidget(caption);
        }
        return box;
    }

    void setLevel(Chip& c, int level, bool base)
    {
        // An unchanged level keeps its pixmap and palette, which saves rendering the icon again
        // for each row on every model change.
        if (c.level == level)
            return;
        c.level = level;
        // The base level is drawn in its full colour and the top-up level at 0.8 opacity, each
        // with its own level-to-colour mapping.
        const QColor color
            = base ? levelColor(baseLevelColor(level)) : withOpacity(levelColor(topupLevelColor(level)), 0.8);
        const int size = grid_ ? 16 : (small_ ? 20 : 24);
        c.icon->setPixmap(IconRegistry::pixmap(levelBatteryIcon(level), QSize(size, size), color, devicePixelRatioF()));
        c.percent->setText(QString::number(level) + u'%');
        QPalette p = c.percent->palette();
        p.setColor(QPalette::WindowText, color);
        c.percent->setPalette(p);
    }

    // Weak, so that a row does not keep the model alive; a click after the model is gone does
    // nothing.
    std::weak_ptr<SchedulerModel> model_;
    bool grid_;
    bool small_;
    int day_ = 0;
    int index_ = 0;
    // Id of the entry shown, by which updateDay() finds the row again after a change.
    QString id_;
    QLabel* time_ = nullptr;
    Chip base_;
    Chip topup_;
};

void setFaded(QWidget* widget, bool faded)
{
    // Having a graphics effect is itself the faded state, so no separate flag is kept. This works
    // as long as nothing else puts an effect on the widget.
    if (faded == (widget->graphicsEffect() != nullptr))
        return;
    if (faded) {
        auto* effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(0.5);
        widget->setGraphicsEffect(effect);
    } else {
        // Passing null also deletes the effect that was installed.
        widget->setGraphicsEffect(nullptr);
    }
}

} // namespace

SchedulerView::SchedulerView(std::shared_ptr<SchedulerModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::shared().isDark() ? QColor(Qt::black) : QColor(Qt::white));
    setPalette(background);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new ScreenHeader(
        ScreenHeader::smartScheduler(QStringLiteral("Automate charging with intelligent schedules.")), this));
    message_ = text({}, 13, QFont::Normal, this, Palette::current().secondaryLabel);
    message_->setWordWrap(true);
    message_->setContentsMargins(20, 6, 20, 6);
    // A fixed accessible name, so the label is found under the same name whatever message it
    // shows.
    message_->setAccessibleName(QStringLiteral("scheduler-edit-feedback"));
    message_->hide();
    outer->addWidget(message_);

    stack_ = new QStackedWidget(this);
    loading_ = new QWidget(stack_);
    auto* loadingColumn = new QVBoxLayout(loading_);
    loadingColumn->addStretch(1);
    auto* spinner = new QProgressBar(loading_);
    // An empty range of 0 to 0 makes the bar a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addWidget(
        text(QStringLiteral("Loading schedules\u2026"), 14, QFont::Normal, loading_, Palette::current().secondaryLabel),
        0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    stack_->addWidget(loading_);
    scroll_ = new QScrollArea(stack_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus); // Tab goes through the cards and buttons; the area follows
    stack_->addWidget(scroll_);
    outer->addWidget(stack_, 1);

    // refresh() comes first, so the tab already shows the new state when present() puts a sheet or
    // an alert over it. The callback holds a bare this, which is why the destructor drops the
    // subscription.
    subscriptions_.push_back(model_->revision.subscribe([this](const std::uint64_t&) {
        refresh();
        present();
    }));
}

SchedulerView::~SchedulerView()
{
    // Dropped before anything else, so that no model change can call into a view that is being
    // taken apart.
    subscriptions_.clear();
    // The sheet was opened through the host, so it is closed down here explicitly; deleteLater()
    // lets any event it is handling finish first.
    if (editor_)
        editor_->deleteLater();
}

void SchedulerView::setSizeClasses(SizeClasses classes)
{
    fixedClasses_ = classes;
    // Forgetting the built layout forces a full rebuild even if grid or list stays the same,
    // because the sizes that depend on compact() are fixed when the cards are made.
    builtForGrid_.reset();
    refresh();
}

SizeClasses SchedulerView::classes() const
{
    // Classes set through setSizeClasses() win over those worked out from the view itself.
    return fixedClasses_.value_or(SizeClasses::of(this));
}

// Compact in one direction is enough. Regular width with compact height therefore counts as
// compact and also selects the grid, so code that checks both must test grid first to give the
// grid its own sizes.
bool SchedulerView::compact() const
{
    const auto c = classes();
    return c.horizontal == SizeClass::compact || c.vertical == SizeClass::compact;
}

bool SchedulerView::usesGridLayout() const
{
    // The tablet branch is never taken on the desktop. The week side by side needs a wide window
    // as well as a short one: in a narrow one its seven columns would be cut.
    return classes().isRegularWidthCompactHeight();
}

void SchedulerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored, and does not count as the tab appearing again.
    if (!event->spontaneous())
        model_->onAppear();
}

void SchedulerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before the first build there is nothing to rearrange and builtForGrid_ is empty. Later, only
    // a resize that crosses between list and grid gets through, so ordinary resizing stays cheap.
    if (builtForGrid_ && *builtForGrid_ != usesGridLayout())
        refresh();
}

void SchedulerView::refresh()
{
    SchedulerModel& m = *model_;
    message_->setVisible(m.scheduleChangesMessage.has_value());
    message_->setText(m.scheduleChangesMessage.value_or(QString()));
    stack_->setCurrentWidget(m.isLoading ? loading_ : static_cast<QWidget*>(scroll_));
    // While loading, the existing content is left alone behind the loading page; the next refresh
    // after loading brings it up to date.
    if (m.isLoading)
        return;
    // An empty builtForGrid_ compares unequal to both true and false, so it leads to a rebuild
    // too. rebuildDays() ends in updateContent() itself, hence the else; with the same layout and
    // the same revision nothing is done.
    if (!days_ || builtForGrid_ != usesGridLayout())
        rebuildDays();
    else if (builtRevision_ != m.revision.get())
        updateContent();
}

void SchedulerView::rebuildDays()
{
    // The whole content is made anew only when the arrangement changes (list or grid); a change of
    // the model updates the widgets in place (`updateContent`).
    SchedulerModel& m = *model_;
    const Palette& pal = Palette::current();
    const bool grid = usesGridLayout();
    const bool small = compact();
    builtForGrid_ = grid;

    // Read before the old content leaves the scroll area; the first build has no position to keep.
    const int scrollPosition = days_ ? scroll_->verticalScrollBar()->value() : 0;
    // The control that has the focus in this tab (or had it last, while a sheet is over the
    // window) gets it back in the new content, found by its spoken name.
    QWidget* focus = window()->focusWidget();
    const bool focusWasHere = days_ && focus && days_->isAncestorOf(focus);
    // Copied now, since the widget itself belongs to the content that is about to be replaced.
    const QString focusName = focusWasHere ? focus->accessibleName() : QString();
    // Made without a parent; the scroll area becomes its owner in setWidget() below.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(small ? 16 : 20, small ? 16 : 20, small ? 16 : 20, small ? 16 : 20);
    column->setSpacing(small ? 16 : 24);

    const std::weak_ptr<SchedulerModel> weak = model_;
    // Guards the toggle callback in case it runs when the view is already gone.
    const QPointer<SchedulerView> self(this);
    enable_ = new ToggleCard(
        QStringLiteral("timer"), QStringLiteral("Enable Scheduling"), QString(),
        Binding<bool> {[weak] {
                           auto model = weak.lock();
                           return model && model->isSchedulerEnabled;
                       },
            [weak](const bool& v) {
                if (auto model = weak.lock())
                    model->isSchedulerEnabled = v;
            }},
        m.isInitialLoad, pal.blue,
        [weak, self](bool v) {
            // Checked against the week this tab showed when the switch was flipped.
            const auto shown = self ? self->shownSnapshot_ : std::nullopt;
            // The model is told from the main queue and not from inside the switch's own callback.
            // Both v and shown are copied beforehand, so a refresh in between cannot change which
            // week the choice is checked against.
            if (weak.lock())
                MainQueue::post([weak, v, shown] {
                    if (auto model = weak.lock())
                        model->enableToggleChanged(v, shown);
                });
        },
        content);
    column->addWidget(enable_);

    // The grid's delete card carries its own warning text, so the pointer stays null there and
    // updateContent() skips it.
    warning_ = nullptr;
    if (!grid) {
        auto* daily = text(QStringLiteral("Daily Schedules"), 20, QFont::DemiBold, content);
        AccessibleControl::makeHeading(daily);
        column->addWidget(daily);
        for (int day = 0; day < 7; ++day)
            column->addWidget(dayCard(day, false, content));
        deleteAll_ = deleteAllCard(false, content);
        column->addWidget(deleteAll_);
        warning_ = text(QStringLiteral("\u26A0\uFE0F This action cannot be undone"), small ? 11 : 12, QFont::Normal,
            content, withOpacity(pal.red, 0.8));
        warning_->setAlignment(Qt::AlignCenter);
        column->addWidget(warning_);
    } else {
        auto* gridLayout = new QGridLayout();
        gridLayout->setHorizontalSpacing(12);
        gridLayout->setVerticalSpacing(16);
        // Four columns: day 3 lands in row 0, column 3, and day 6 in row 1, column 2. That leaves
        // row 1, column 3 for the delete card.
        for (int day = 0; day < 7; ++day)
            gridLayout->addWidget(dayCard(day, true, content), day / 4, day % 4);
        deleteAll_ = deleteAllCard(true, content);
        gridLayout->addWidget(deleteAll_, 1, 3);
        column->addLayout(gridLayout);
    }
    column->addStretch(1);
    // The old content goes on the next turn: the button whose click brought us here may be in it.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    // takeWidget() above must have emptied the area by now, because setWidget() deletes a widget
    // it still holds at once.
    scroll_->setWidget(content);
    // Set before updateContent() and restoreFocus(), the latter of which searches below it.
    days_ = content;
    updateContent();
    scroll_->verticalScrollBar()->setValue(scrollPosition);
    if (focusWasHere)
        restoreFocus(focusName);
}

void SchedulerView::updateContent()
{
    SchedulerModel& m = *model_;
    // Revision and snapshot are recorded together: the first lets refresh() skip work already
    // done, the second tells the toggle which week the user was looking at.
    builtRevision_ = m.revision.get();
    shownSnapshot_ = m.loadedSnapshot;
    enable_->setSubtitle(m.enableSubtitle());
    if (enable_->isDisabled() != m.isInitialLoad)
        enable_->setDisabled(m.isInitialLoad);
    enable_->refresh();
    // Looked up once before any row is removed, so that updateDay() can tell whether the focus was
    // on a row that goes away.
    QWidget* focus = window()->focusWidget();
    for (int day = 0; day < 7; ++day)
        updateDay(day, focus);
    const bool any = m.hasAnySchedule();
    // With no entry in the whole week the card neither takes clicks nor focus, and it is faded to
    // show that.
    deleteAll_->setEnabled(any);
    setFaded(deleteAll_, !any);
    if (warning_)
        setFaded(warning_, !any);
    // Comes after the day loop, since rows may have been added, removed or moved there.
    orderTabs();
}

// Matches the day's rows to its entries in three passes: by id, then from leftover rows, then with
// new ones. With rows A, B, C and entries A, D, row A is kept, row B is reused for D and row C is
// removed.
void SchedulerView::updateDay(int day, QWidget* focus)
{
    DayParts& parts = dayParts_[static_cast<std::size_t>(day)];
    const auto& items = model_->weekSchedules[static_cast<std::size_t>(day)];
    const bool grid = usesGridLayout();
    std::vector<QWidget*> old = parts.rows;
    std::vector<QWidget*> rows(items.size(), nullptr);
    // The row of the same entry, else a row left over (an edited entry keeps its row), else a new one.
    for (std::size_t i = 0; i < items.size(); ++i)
        for (auto& candidate : old)
            if (candidate && static_cast<EntryRow*>(candidate)->id() == items[i].id) {
                // Clearing the old slot marks the row as taken, so it can be neither reused nor
                // deleted below.
                rows[i] = candidate;
                candidate = nullptr;
                break;
            }
    auto spare = old.begin();
    for (auto& row : rows) {
        // Steps over slots emptied by the id match until a leftover row turns up. The iterator is
        // shared by all entries, so no leftover is handed out twice.
        while (!row && spare != old.end()) {
            row = *spare;
            *spare++ = nullptr;
        }
        if (!row)
            row = new EntryRow(model_, grid, compact(), parts.rowsBox);
    }
    // A removed row that had the focus hands it to the day's "Add Schedule".
    for (QWidget* gone : old) {
        // What is still set in old has found no entry and is removed.
        if (!gone)
            continue;
        if (focus && (gone == focus || gone->isAncestorOf(focus)))
            parts.add->setFocus(Qt::OtherFocusReason);
        // deleteLater() leaves the widget alive until a later turn of the event loop, so it is
        // taken out of the layout and hidden now to give up its space at once.
        parts.rowsLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The cast holds because the rows put into parts.rows are all created as EntryRow in this
        // method.
        static_cast<EntryRow*>(rows[i])->setItem(day, static_cast<int>(i), items[i]);
        // Taking each row out and inserting it at its index makes the layout follow the order of
        // the entries. In the grid this also keeps the trailing stretch behind the rows.
        parts.rowsLayout->removeWidget(rows[i]);
        parts.rowsLayout->insertWidget(static_cast<int>(i), rows[i]);
        rows[i]->show();
    }
    parts.rows = std::move(rows);
    if (parts.trash) {
        // In the grid an empty day hides the button; in the list it stays visible but disabled.
        parts.trash->setVisible(!grid || !items.empty());
        // Nothing to delete on the day: the button stays in its place, unavailable.
        parts.trash->setEnabled(!items.empty());
    }
    // A hidden box takes no spacing in the column, so an empty day in the list has no gap. In the
    // grid the box sits in its own scroll area and stays.
    if (!grid)
        parts.rowsBox->setVisible(!items.empty());
}

void SchedulerView::orderTabs()
{
    // Rows made after the rest would otherwise come last in the Tab order.
    std::vector<QWidget*> chain {enable_};
    // The chain follows the reading order: the toggle, then per day the delete button, the rows
    // and the add button, and last the delete-all card. setTabOrder() links neighbours, so the
    // chain is applied pair by pair from the front.
    for (const DayParts& parts : dayParts_) {
        if (parts.trash)
            chain.push_back(parts.trash);
        chain.insert(chain.end(), parts.rows.begin(), parts.rows.end());
        chain.push_back(parts.add);
    }
    chain.push_back(deleteAll_);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void SchedulerView::restoreFocus(const QString& name)
{
    // The same control, else the "Add Schedule" of the day a removed row was on, else the first
    // control of the tab.
    const QString day = name.section(u' ', 0, 0);
    QWidget* same = nullptr;
    QWidget* add = nullptr;
    for (QWidget* w : days_->findChildren<QWidget*>()) {
        // A control that is disabled or outside the Tab order is passed over, even if its name
        // matches, because it could not take over the keyboard.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled())
            continue;
        if (!same && !name.isEmpty() && w->accessibleName() == name)
            same = w;
        if (!add && !day.isEmpty() && w->accessibleName() == QStringLiteral("Add Schedule on ") + day)
            add = w;
    }
    QWidget* target = same ? same : add ? add : static_cast<QWidget*>(enable_);
    target->setFocus(Qt::OtherFocusReason);
}

QWidget* SchedulerView::dayCard(int day, bool grid, QWidget* parent)
{
    const Palette& pal = Palette::current();
    const bool small = compact();
    DayParts& parts = dayParts_[static_cast<std::size_t>(day)];
    // Clears the pointers of the previous build. Otherwise updateDay() would reuse rows that
    // belong to the old content and are deleted with it.
    parts = DayParts {};
    auto* card = new GlassCard(grid ? 16 : (small ? 20 : 24), grid ? withOpacity(pal.purple, 0.3) : pal.purple, parent);
    parts.card = card;
    auto* column = new QVBoxLayout(card);
    const int pad = grid ? 12 : (small ? 16 : 20);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(grid ? 8 : 16);
    auto* header = new QHBoxLayout();
    auto* dayTitle
        = text(weekdayEmoji[day] + QStringLiteral("  ") + weekdays[day], small ? 15 : 17, QFont::DemiBold, card);
    AccessibleControl::makeHeading(dayTitle);
    header->addWidget(dayTitle);
    header->addStretch(1);
    // Every day header is as tall as one with the delete button, so that columns line up.
    header->addStrut(small ? 28 : 32);
    const std::weak_ptr<SchedulerModel> weak = model_;
    auto* trash = new IconButton(
        QStringLiteral("trash"), QStringLiteral("Delete ") + weekdays[day] + QStringLiteral(" Schedules"), card);
    KeyboardActions::markDestructive(trash);
    trash->setSymbolColor(pal.red);
    trash->setFill(withOpacity(pal.red, 0.1));
    trash->setSymbolSize(small ? 14 : 16);
    trash->setDiameter(small ? 28 : 32);
    // The view is the context object, so the connection ends with it, and the weak reference
    // covers a model that is gone.
    connect(trash, &QAbstractButton::clicked, this, [weak, day] {
        if (auto model = weak.lock())
            model->requestClearDay(day);
    });
    header->addWidget(trash);
    parts.trash = trash;
    column->addLayout(header);
    if (grid) {
        auto* rowsScroll = new QScrollArea(card);
        rowsScroll->setWidgetResizable(true);
        rowsScroll->setFrameShape(QFrame::NoFrame);
        // A day with many entries scrolls inside its card, which keeps the columns at a similar
        // height.
        rowsScroll->setMaximumHeight(180);
        rowsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Tab goes through the rows (the list follows the focus); the list is no stop of its own.
        rowsScroll->setFocusPolicy(Qt::NoFocus);
        // The column's glass shows through the list.
        auto* rows = new QWidget(rowsScroll);
        rows->setObjectName(QStringLiteral("dayRows"));
        // The selectors name the scroll area type and the one object, so the transparent
        // background does not spread to the rows and labels inside.
        rowsScroll->setStyleSheet(
            QStringLiteral("QScrollArea { background: transparent; } #dayRows { background: transparent; }"));
        rowsScroll->viewport()->setAutoFillBackground(false);
        rows->setAutoFillBackground(false);
        parts.rowsLayout = new QVBoxLayout(rows);
        parts.rowsLayout->setContentsMargins(0, 0, 0, 0);
        parts.rowsLayout->setSpacing(8);
        // Takes up the free height, so that a few rows stay at the top of the column.
        parts.rowsLayout->addStretch(1);
        parts.rowsBox = rows;
        // The layout has to be on the widget before this call for the scroll area to show it
        // properly.
        rowsScroll->setWidget(rows);
        column->addWidget(rowsScroll, 1);
        card->setMinimumHeight(280);
        card->setMaximumHeight(320);
    } else {
        parts.rowsBox = new QWidget(card);
        parts.rowsLayout = new QVBoxLayout(parts.rowsBox);
        parts.rowsLayout->setContentsMargins(0, 0, 0, 0);
        parts.rowsLayout->setSpacing(16);
        column->addWidget(parts.rowsBox);
    }
    // The grid counts as compact but still gets the medium button; the small one is for the
    // compact list.
    auto* add = new UnifiedButton(QStringLiteral("Add Schedule"), QStringLiteral("plus.circle.fill"), pal.blue,
        UnifiedButton::Style::primary, grid || !small ? UnifiedButton::Size::medium : UnifiedButton::Size::small, card);
    // restoreFocus() looks for exactly this text, so both places have to change together.
    add->setAccessibleName(QStringLiteral("Add Schedule on ") + weekdays[day]);
    connect(add, &QAbstractButton::clicked, this, [weak, day] {
        if (auto model = weak.lock())
            model->requestAdd(day);
    });
    column->addWidget(add);
    parts.add = add;
    return card;
}

// One card that acts as a single button in both layouts. It asks the model with
// requestDeleteAll(); the clearing itself happens in the alert's button in present().
QWidget* SchedulerView::deleteAllCard(bool grid, QWidget* parent)
{
    const Palette& pal = Palette::current();
    const bool small = compact();
    const std::weak_ptr<SchedulerModel> weak = model_;
    auto* card = new ClickableCard(
        grid ? 16 : (small ? 16 : 20), withOpacity(pal.red, 0.1),
        [weak] {
            if (auto model = weak.lock())
                model->requestDeleteAll();
        },
        parent);
    card->setAccessibleName(QStringLiteral("Delete All Schedules"));
    KeyboardActions::markDestructive(card);
    const int pad = grid ? 20 : (small ? 16 : 20);
    if (grid) {
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(pad, pad, pad, pad);
        v->setSpacing(16);
        v->addStretch(1);
        v->addWidget(symbol(QStringLiteral("trash.fill"), 40, pal.red, card), 0, Qt::AlignHCenter);
        auto* t = text(QStringLiteral("Delete All\nSchedules"), 16, QFont::Bold, card);
        t->setAlignment(Qt::AlignCenter);
        v->addWidget(t);
        auto* s
            = text(QStringLiteral("Remove all schedules\nfrom every day"), 12, QFont::Normal, card, pal.secondaryLabel);
        s->setAlignment(Qt::AlignCenter);
        v->addWidget(s);
        auto* w = text(QStringLiteral("\u26A0\uFE0F This action cannot be undone"), 11, QFont::Normal, card,
            withOpacity(pal.red, 0.8));
        w->setAlignment(Qt::AlignCenter);
        w->setWordWrap(true);
        v->addWidget(w);
        v->addStretch(1);
        // The same height limits as a day card in the grid, since this card fills the eighth cell.
        card->setMinimumHeight(280);
        card->setMaximumHeight(320);
    } else {
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(pad, pad, pad, pad);
        h->setSpacing(10);
        h->addWidget(symbol(QStringLiteral("trash.fill"), small ? 22 : 26, pal.red, card));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        texts->addWidget(text(QStringLiteral("Delete All Schedules"), small ? 16 : 20, QFont::DemiBold, card));
        texts->addWidget(text(QStringLiteral("Remove all schedules from every day"), small ? 12 : 14, QFont::Normal,
            card, pal.secondaryLabel));
        h->addLayout(texts, 1);
        h->addWidget(symbol(QStringLiteral("chevron.right"), small ? 14 : 16, pal.secondaryLabel, card));
    }
    return card;
}

void SchedulerView::present()
{
    PresentationHost* host = PresentationHost::of(this);
    // Without a host there is nowhere to show a sheet or an alert, and the model's requests stay
    // as they are.
    if (!host)
        return;
    SchedulerModel& m = *model_;
    const std::weak_ptr<SchedulerModel> weak = model_;
    // This method runs on every model change, so an open sheet has to block a second one for the
    // same request.
    if (m.editingInfo && !editor_) {
        // A copy, because the callbacks use it after the model may have reset its own editingInfo.
        const EditingInfo info = *m.editingInfo;
        ScheduleEditorModel::Inputs inputs;
        inputs.dayIndex = info.day;
        // An index of -1 stands for a new entry that has no place in the day yet.
        inputs.taskIndex = info.taskIndex.value_or(-1);
        if (info.schedule) {
            inputs.existingScheduleContent = info.schedule->content;
            inputs.existingScheduleBaseLevel = info.schedule->baseLevel;
            inputs.existingScheduleTopupLevel = info.schedule->topupLevel;
            inputs.existingForcePDMode1 = info.schedule->forcePDMode1;
            inputs.existingOnlyOneTime = info.schedule->onlyOneTime;
            // Set only when there is an existing entry to delete.
            inputs.onDelete = [weak, info] {
                if (auto model = weak.lock())
                    model->deleteEntry(info);
            };
        }
        inputs.onSave = [weak, info](const ScheduleItem& item, bool all) {
            if (auto model = weak.lock())
                model->applyEdit(item, all, info);
        };
        // The editor needs its close callback before the dialog exists, as showSheet() returns the
        // dialog only afterwards. The shared holder bridges this: it is filled in below, and its
        // QPointer turns null if the dialog is destroyed.
        auto dialogHolder = std::make_shared<QPointer<QDialog>>();
        auto* editor = new ScheduleEditorView(inputs, [dialogHolder] {
            if (*dialogHolder)
                (*dialogHolder)->close();
        });
        const QUuid id = info.id;
        QDialog* dialog = host->showSheet(editor, QStringLiteral("Schedule"), [weak, id] {
            if (auto model = weak.lock()) {
                // A sheet may clear only its own request. If the model has meanwhile moved on to
                // another one, the ids differ and that request is kept.
                if (model->editingInfo && model->editingInfo->id == id) {
                    model->editingInfo.reset();
                    model->changed();
                }
            }
        });
        *dialogHolder = dialog;
        editor_ = dialog;
    }
    if ((m.showingClearAllAlert || m.showingClearDayAlert) && !alertShown_) {
        // Set before the alert opens, so that model changes while it is up do not open another.
        alertShown_ = true;
        // If both flags are set, the alert for the whole week is shown.
        const bool all = m.showingClearAllAlert;
        QPointer<SchedulerView> self(this);
        auto done = [self, weak] {
            // The guard is lifted while the flags may still be up, so both flags must be down
            // before changed() runs; otherwise present() would open the alert again. View and
            // model are checked separately because either may be gone by then.
            if (self)
                self->alertShown_ = false;
            if (auto model = weak.lock()) {
                model->showingClearAllAlert = false;
                model->showingClearDayAlert = false;
                model->changed();
            }
        };
        // Taken now, so the day cleared is the one the alert was opened for, even if the model's
        // selection changes meanwhile.
        const int day = m.selectedDayForDeletion;
        host->alert(all ? QStringLiteral("Delete All Schedules") : m.clearDayTitle(),
            all ? QStringLiteral("\u26A0\uFE0F WARNING: This will permanently delete ALL scheduled charging times from "
                                 "every day of the week.\n\nThis action cannot be undone.")
                : QStringLiteral(
                    "\u26A0\uFE0F This will permanently delete ALL scheduled charging times for the selected "
                    "day.\n\nThis action cannot be undone."),
            {{all ? QStringLiteral("Delete All") : QStringLiteral("Delete"), true,
                 [weak, done, all, day] {
                     // The alert state is reset before the entries are cleared, so changes made by
                     // the clearing find no pending alert.
                     done();
                     if (auto model = weak.lock())
                         model->clearSchedules(day, all);
                 }},
                {QStringLiteral("Cancel"), false, done, true}},
            {QStringLiteral("ALL")});
    }
}

} // namespace voltaro
