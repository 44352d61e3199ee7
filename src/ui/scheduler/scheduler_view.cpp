#include "ui/scheduler/scheduler_view.h"

#include "ui/kit/glass_card.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_registry.h"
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
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    label->setFont(f);
    if (color.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    return label;
}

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
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_)
            action_();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            && action_) {
            action_();
            return;
        }
        GlassCard::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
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
    message_->setAccessibleName(QStringLiteral("scheduler-edit-feedback"));
    message_->hide();
    outer->addWidget(message_);

    stack_ = new QStackedWidget(this);
    loading_ = new QWidget(stack_);
    auto* loadingColumn = new QVBoxLayout(loading_);
    loadingColumn->addStretch(1);
    auto* spinner = new QProgressBar(loading_);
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
    stack_->addWidget(scroll_);
    outer->addWidget(stack_, 1);

    subscriptions_.push_back(model_->revision.subscribe([this](const std::uint64_t&) {
        refresh();
        present();
    }));
}

SchedulerView::~SchedulerView()
{
    subscriptions_.clear();
    if (editor_)
        editor_->deleteLater();
}

void SchedulerView::setSizeClasses(SizeClasses classes)
{
    fixedClasses_ = classes;
    builtForGrid_.reset();
    refresh();
}

SizeClasses SchedulerView::classes() const
{
    return fixedClasses_.value_or(SizeClasses::of(this));
}

bool SchedulerView::compact() const
{
    const auto c = classes();
    return c.horizontal == SizeClass::compact || c.vertical == SizeClass::compact;
}

bool SchedulerView::usesGridLayout() const
{
    // The tablet branch is never taken on the desktop.
    return classes().vertical == SizeClass::compact;
}

void SchedulerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        model_->onAppear();
}

void SchedulerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (builtForGrid_ && *builtForGrid_ != usesGridLayout())
        refresh();
}

void SchedulerView::refresh()
{
    SchedulerModel& m = *model_;
    message_->setVisible(m.scheduleChangesMessage.has_value());
    message_->setText(m.scheduleChangesMessage.value_or(QString()));
    stack_->setCurrentWidget(m.isLoading ? loading_ : static_cast<QWidget*>(scroll_));
    if (m.isLoading)
        return;
    if (builtRevision_ != m.revision.get() || builtForGrid_ != usesGridLayout())
        rebuildDays();
}

void SchedulerView::rebuildDays()
{
    SchedulerModel& m = *model_;
    const Palette& pal = Palette::current();
    const bool grid = usesGridLayout();
    const bool small = compact();
    builtForGrid_ = grid;
    builtRevision_ = m.revision.get();

    const int scrollPosition = days_ ? scroll_->verticalScrollBar()->value() : 0;
    // The control that has the focus in this tab (or had it last, while a sheet is over the
    // window) gets it back in the new content, found by its spoken name.
    QWidget* focus = window()->focusWidget();
    const bool focusWasHere = days_ && focus && days_->isAncestorOf(focus);
    const QString focusName = focusWasHere ? focus->accessibleName() : QString();
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(small ? 16 : 20, small ? 16 : 20, small ? 16 : 20, small ? 16 : 20);
    column->setSpacing(small ? 16 : 24);

    // The enable card, with the snapshot of this rendering for its action.
    const auto rendered = m.loadedSnapshot;
    const std::weak_ptr<SchedulerModel> weak = model_;
    enable_ = new ToggleCard(
        QStringLiteral("timer"), QStringLiteral("Enable Scheduling"),
        m.isSchedulerEnabled ? QStringLiteral("Your device will charge according to your schedule.")
                             : QStringLiteral("Turn on to use smart charging schedules."),
        Binding<bool> {[weak] {
                           auto model = weak.lock();
                           return model && model->isSchedulerEnabled;
                       },
            [weak](const bool& v) {
                if (auto model = weak.lock())
                    model->isSchedulerEnabled = v;
            }},
        m.isInitialLoad, pal.blue,
        [weak, rendered](bool v) {
            if (auto model = weak.lock())
                MainQueue::post([weak, v, rendered] {
                    if (auto model = weak.lock())
                        model->enableToggleChanged(v, rendered);
                });
        },
        content);
    column->addWidget(enable_);

    if (!grid) {
        column->addWidget(text(QStringLiteral("Daily Schedules"), 20, QFont::DemiBold, content));
        for (int day = 0; day < 7; ++day)
            column->addWidget(dayCard(day, false, content));
        column->addWidget(deleteAllCard(false, content));
        auto* warning = text(QStringLiteral("\u26A0\uFE0F This action cannot be undone"), small ? 11 : 12,
            QFont::Normal, content, withOpacity(pal.red, 0.8));
        warning->setAlignment(Qt::AlignCenter);
        column->addWidget(warning);
        if (!m.hasAnySchedule()) {
            auto* effect = new QGraphicsOpacityEffect(warning);
            effect->setOpacity(0.5);
            warning->setGraphicsEffect(effect);
        }
    } else {
        auto* gridLayout = new QGridLayout();
        gridLayout->setHorizontalSpacing(12);
        gridLayout->setVerticalSpacing(16);
        for (int day = 0; day < 7; ++day)
            gridLayout->addWidget(dayCard(day, true, content), day / 4, day % 4);
        gridLayout->addWidget(deleteAllCard(true, content), 1, 3);
        column->addLayout(gridLayout);
    }
    column->addStretch(1);
    // The old content goes on the next turn: the button whose click brought us here is in it.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    scroll_->setWidget(content);
    days_ = content;
    scroll_->verticalScrollBar()->setValue(scrollPosition);
    if (focusWasHere)
        restoreFocus(focusName);
}

void SchedulerView::restoreFocus(const QString& name)
{
    // The same control, else the "Add Schedule" of the day a removed row was on, else the first
    // control of the tab.
    const QString day = name.section(u' ', 0, 0);
    QWidget* same = nullptr;
    QWidget* add = nullptr;
    for (QWidget* w : days_->findChildren<QWidget*>()) {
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
    const auto& entries = model_->weekSchedules[static_cast<std::size_t>(day)];
    auto* card = new GlassCard(grid ? 16 : (small ? 20 : 24), grid ? withOpacity(pal.purple, 0.3) : pal.purple, parent);
    auto* column = new QVBoxLayout(card);
    const int pad = grid ? 12 : (small ? 16 : 20);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(grid ? 8 : 16);
    auto* header = new QHBoxLayout();
    header->addWidget(
        text(weekdayEmoji[day] + QStringLiteral("  ") + weekdays[day], small ? 15 : 17, QFont::DemiBold, card));
    header->addStretch(1);
    // Every day header is as tall as one with the delete button, so that columns line up.
    header->addStrut(small ? 28 : 32);
    const std::weak_ptr<SchedulerModel> weak = model_;
    if (!grid || !entries.empty()) {
        auto* trash = new IconButton(
            QStringLiteral("trash"), QStringLiteral("Delete ") + weekdays[day] + QStringLiteral(" Schedules"), card);
        trash->setSymbolColor(pal.red);
        trash->setFill(withOpacity(pal.red, 0.1));
        trash->setSymbolSize(small ? 14 : 16);
        trash->setDiameter(small ? 28 : 32);
        connect(trash, &QAbstractButton::clicked, this, [weak, day] {
            if (auto model = weak.lock())
                model->requestClearDay(day);
        });
        header->addWidget(trash);
    }
    column->addLayout(header);
    if (grid) {
        auto* rowsScroll = new QScrollArea(card);
        rowsScroll->setWidgetResizable(true);
        rowsScroll->setFrameShape(QFrame::NoFrame);
        rowsScroll->setMaximumHeight(180);
        rowsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The column's glass shows through the list.
        auto* rows = new QWidget(rowsScroll);
        rows->setObjectName(QStringLiteral("dayRows"));
        rowsScroll->setStyleSheet(
            QStringLiteral("QScrollArea { background: transparent; } #dayRows { background: transparent; }"));
        rowsScroll->viewport()->setAutoFillBackground(false);
        rows->setAutoFillBackground(false);
        auto* rowsColumn = new QVBoxLayout(rows);
        rowsColumn->setContentsMargins(0, 0, 0, 0);
        rowsColumn->setSpacing(8);
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            rowsColumn->addWidget(entryRow(day, i, true, rows));
        rowsColumn->addStretch(1);
        rowsScroll->setWidget(rows);
        column->addWidget(rowsScroll, 1);
        card->setMinimumHeight(280);
        card->setMaximumHeight(320);
    } else {
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            column->addWidget(entryRow(day, i, false, card));
    }
    auto* add = new UnifiedButton(QStringLiteral("Add Schedule"), QStringLiteral("plus.circle.fill"), pal.blue,
        UnifiedButton::Style::primary, grid || !small ? UnifiedButton::Size::medium : UnifiedButton::Size::small, card);
    add->setAccessibleName(QStringLiteral("Add Schedule on ") + weekdays[day]);
    connect(add, &QAbstractButton::clicked, this, [weak, day] {
        if (auto model = weak.lock())
            model->requestAdd(day);
    });
    column->addWidget(add);
    return card;
}

QWidget* SchedulerView::entryRow(int day, int index, bool grid, QWidget* parent)
{
    const Palette& pal = Palette::current();
    const bool small = compact();
    const ScheduleItem& item = model_->weekSchedules[static_cast<std::size_t>(day)][static_cast<std::size_t>(index)];
    const std::weak_ptr<SchedulerModel> weak = model_;
    auto* row = new ClickableCard(
        grid ? 8 : (small ? 12 : 16), grid ? withOpacity(pal.green, 0.3) : pal.green,
        [weak, day, index] {
            if (auto model = weak.lock())
                model->requestEdit(day, index);
        },
        parent);
    const QString time = shownTime(item.content);
    row->setAccessibleName(weekdays[day] + u' ' + time);
    row->setAccessibleDescription(QStringLiteral("Base %1%, top-up %2%").arg(item.baseLevel).arg(item.topupLevel));
    auto chip = [&](int level, bool base, QWidget* owner) {
        const QColor color
            = base ? levelColor(baseLevelColor(level)) : withOpacity(levelColor(topupLevelColor(level)), 0.8);
        auto* box = new QWidget(owner);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(grid ? 2 : 4);
        v->addWidget(symbol(levelBatteryIcon(level), grid ? 16 : (small ? 20 : 24), color, box), 0, Qt::AlignHCenter);
        auto* percent = text(QString::number(level) + u'%', grid ? 10 : 12, QFont::DemiBold, box, color);
        percent->setAlignment(Qt::AlignCenter);
        v->addWidget(percent);
        if (!grid) {
            auto* caption = text(base ? QStringLiteral("Base Level") : QStringLiteral("Top-up Level"), 10,
                QFont::Normal, box, pal.secondaryLabel);
            caption->setAlignment(Qt::AlignCenter);
            v->addWidget(caption);
        }
        return box;
    };
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(grid ? 12 : (small ? 16 : 20), grid ? 8 : (small ? 12 : 16), grid ? 12 : (small ? 16 : 20),
        grid ? 8 : (small ? 12 : 16));
    line->setSpacing(grid ? 8 : 16);
    if (grid) {
        auto* t = text(time, 14, QFont::Bold, row);
        t->setFixedWidth(50);
        line->addWidget(t);
        line->addStretch(1);
        line->addWidget(chip(item.baseLevel, true, row));
        line->addWidget(symbol(QStringLiteral("arrow.right"), 10, pal.secondaryLabel, row));
        line->addWidget(chip(item.topupLevel, false, row));
        return row;
    }
    auto* timeBlock = new QVBoxLayout();
    timeBlock->setSpacing(small ? 2 : 4);
    timeBlock->addWidget(text(time, small ? 20 : 22, QFont::Bold, row));
    timeBlock->addWidget(text(QStringLiteral("End Time"), 11, QFont::Normal, row, pal.secondaryLabel));
    line->addLayout(timeBlock);
    line->addStretch(1);
    line->addWidget(chip(item.baseLevel, true, row));
    line->addWidget(
        symbol(QStringLiteral("arrow.right.circle.fill"), small ? 14 : 16, withOpacity(pal.blue, 0.6), row));
    line->addWidget(chip(item.topupLevel, false, row));
    line->addWidget(symbol(QStringLiteral("chevron.right"), small ? 12 : 14, pal.secondaryLabel, row));
    return row;
}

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
    if (!model_->hasAnySchedule()) {
        auto* effect = new QGraphicsOpacityEffect(card);
        effect->setOpacity(0.5);
        card->setGraphicsEffect(effect);
        card->setEnabled(false);
    }
    return card;
}

void SchedulerView::present()
{
    PresentationHost* host = PresentationHost::of(this);
    if (!host)
        return;
    SchedulerModel& m = *model_;
    const std::weak_ptr<SchedulerModel> weak = model_;
    if (m.editingInfo && !editor_) {
        const EditingInfo info = *m.editingInfo;
        ScheduleEditorModel::Inputs inputs;
        inputs.dayIndex = info.day;
        inputs.taskIndex = info.taskIndex.value_or(-1);
        if (info.schedule) {
            inputs.existingScheduleContent = info.schedule->content;
            inputs.existingScheduleBaseLevel = info.schedule->baseLevel;
            inputs.existingScheduleTopupLevel = info.schedule->topupLevel;
            inputs.existingForcePDMode1 = info.schedule->forcePDMode1;
            inputs.existingOnlyOneTime = info.schedule->onlyOneTime;
            inputs.onDelete = [weak, info] {
                if (auto model = weak.lock())
                    model->deleteEntry(info);
            };
        }
        inputs.onSave = [weak, info](const ScheduleItem& item, bool all) {
            if (auto model = weak.lock())
                model->applyEdit(item, all, info);
        };
        auto dialogHolder = std::make_shared<QPointer<QDialog>>();
        auto* editor = new ScheduleEditorView(inputs, [dialogHolder] {
            if (*dialogHolder)
                (*dialogHolder)->close();
        });
        const QUuid id = info.id;
        QDialog* dialog = host->showSheet(editor, QStringLiteral("Schedule"), [weak, id] {
            if (auto model = weak.lock()) {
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
        alertShown_ = true;
        const bool all = m.showingClearAllAlert;
        QPointer<SchedulerView> self(this);
        auto done = [self, weak] {
            if (self)
                self->alertShown_ = false;
            if (auto model = weak.lock()) {
                model->showingClearAllAlert = false;
                model->showingClearDayAlert = false;
                model->changed();
            }
        };
        const int day = m.selectedDayForDeletion;
        host->alert(all ? QStringLiteral("Delete All Schedules") : m.clearDayTitle(),
            all ? QStringLiteral("\u26A0\uFE0F WARNING: This will permanently delete ALL scheduled charging times from "
                                 "every day of the week.\n\nThis action cannot be undone.")
                : QStringLiteral(
                    "\u26A0\uFE0F This will permanently delete ALL scheduled charging times for the selected "
                    "day.\n\nThis action cannot be undone."),
            {{all ? QStringLiteral("Delete All") : QStringLiteral("Delete"), true,
                 [weak, done, all, day] {
                     done();
                     if (auto model = weak.lock())
                         model->clearSchedules(day, all);
                 }},
                {QStringLiteral("Cancel"), false, done, true}});
    }
}

} // namespace voltaro
