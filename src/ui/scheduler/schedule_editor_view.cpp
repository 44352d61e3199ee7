/*
 * Builds the form for one schedule entry and keeps its widgets in step with the
 * ScheduleEditorModel it owns. The controls write into the model through callbacks; a slider move
 * then runs refresh(), which reads the model back to set the level texts, the warning and the
 * state of Save. The Save button and Return both go through save(), while Cancel and Escape go
 * straight to the model. Both message boxes are opened without blocking, so their answers arrive
 * later and first check that the view still exists.
 */
#include "ui/scheduler/schedule_editor_view.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/accessible_slider.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/sheet_scroll_area.h"
#include "ui/kit/toggle_card.h"
#include "ui/scheduler/time_picker_wheel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// The format is set before the value, so a title or subtitle containing "<" or "&" is shown as
// typed and not parsed as rich text. Without a colour argument the label keeps its inherited
// palette.
QLabel* text(const QString& value, int px, QFont::Weight weight, QWidget* parent, const QColor& color = {})
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setWordWrap(true);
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

// The pixmap is rendered for the parent's pixel ratio at the time of the call. The label is 2 px
// larger than the icon each way: size 16 gives an 18 x 18 label.
QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(IconRegistry::pixmap(name, QSize(size, size), color, parent->devicePixelRatioF()));
    label->setFixedSize(size + 2, size + 2);
    return label;
}

// Hands back the box and, through `column`, the layout to fill. The box owns that layout, so the
// caller must not delete it.
QWidget* card(QWidget* parent, QVBoxLayout*& column)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("editorCard"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The rule names the box by its object name; a bare background rule would also apply to every
    // child of the card. HexArgb keeps the colour's alpha.
    box->setStyleSheet(QStringLiteral("#editorCard { background: %1; border-radius: 12px; }")
                           .arg(Palette::current().secondaryBackground.name(QColor::HexArgb)));
    column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    return box;
}

} // namespace

// The model is made before any widget because the header texts, the starting slider values and the
// presence of Delete are read from it here, once. The callbacks below go through model_ on each
// call. refresh() uses the level labels, the warning, Save and the wheels without null checks, so
// all of them must exist before the call at the end.
ScheduleEditorView::ScheduleEditorView(ScheduleEditorModel::Inputs inputs, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , model_(std::make_unique<ScheduleEditorModel>(std::move(inputs), std::move(close)))
{
    const Palette& pal = Palette::current();
    ScheduleEditorModel& m = *model_;
    setMinimumWidth(400);
    setMaximumSize(600, 750);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, 20);
    outer->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(24, 0, 24, 0);
    auto* emoji = text(m.emoji(), 32, QFont::Normal, this);
    AccessibleControl::makeDecoration(emoji);
    header->addWidget(emoji);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = text(m.title(), 22, QFont::Bold, this);
    AccessibleControl::makeHeading(title);
    titles->addWidget(title);
    titles->addWidget(text(m.subtitle(), 14, QFont::Normal, this, pal.secondaryLabel));
    header->addLayout(titles, 1);
    outer->addLayout(header);

    auto* scroll = new SheetScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("Schedule settings"));
    // No stop of its own (a reader would hear a focused filler): Tab goes to the controls it
    // holds, and the area follows them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* cards = new QVBoxLayout(content);
    cards->setContentsMargins(24, 8, 24, 8);
    cards->setSpacing(16);

    QVBoxLayout* timeColumn = nullptr;
    cards->addWidget(card(content, timeColumn));
    auto* timeLabel = new QHBoxLayout();
    timeLabel->addWidget(symbol(QStringLiteral("clock.fill"), 16, pal.label, content));
    timeLabel->addWidget(text(QStringLiteral("Target Time"), 15, QFont::DemiBold, content), 1);
    timeColumn->addLayout(timeLabel);
    // Hour, minute and the expanded state are kept in the model; the wheels reach them only
    // through these getter and setter pairs. The setters just store, without a refresh() of the
    // form.
    wheels_ = new CustomTimePickerWheel([this] { return model_->selectedHour; },
        [this](int h) { model_->selectedHour = h; }, [this] { return model_->selectedMinute; },
        [this](int v) { model_->selectedMinute = v; }, [this] { return model_->isTimePickerExpanded; },
        [this](bool e) { model_->isTimePickerExpanded = e; }, content);
    timeColumn->addWidget(wheels_);
    timeColumn->addWidget(text(QStringLiteral("Device will reach target level by this time."), 12, QFont::Normal,
        content, pal.secondaryLabel));

    QVBoxLayout* levels = nullptr;
    cards->addWidget(card(content, levels));
    auto* levelsLabel = new QHBoxLayout();
    levelsLabel->addWidget(symbol(QStringLiteral("battery.100.bolt"), 16, pal.label, content));
    levelsLabel->addWidget(text(QStringLiteral("Battery Levels"), 15, QFont::DemiBold, content), 1);
    levels->addLayout(levelsLabel);
    // Adds one level section (title row, slider row, caption) and returns its slider and value
    // label through the reference parameters, so that refresh() can reach them later. The lambdas
    // made inside outlive this call, so they hold the slider pointer and `store` by value; a
    // reference to a parameter would dangle.
    auto block
        = [this, content, levels, &pal](const QString& icon, const QString& title, const QColor& color,
              const QString& caption, int initial, QSlider*& slider, QLabel*& value, std::function<void(int)> store) {
              auto* row = new QHBoxLayout();
              row->setSpacing(6);
              row->addWidget(symbol(icon, 18, color, content));
              row->addWidget(text(title, 15, QFont::Medium, content), 1);
              value = text({}, 20, QFont::Bold, content, color);
              row->addWidget(value);
              levels->addLayout(row);
              auto* sliderRow = new QHBoxLayout();
              sliderRow->addWidget(text(QStringLiteral("0%"), 11, QFont::Normal, content, pal.secondaryLabel));
              slider = new QSlider(Qt::Horizontal, content);
              slider->setRange(0, 100);
              // Set before valueChanged is connected. Otherwise building the first slider could
              // run refresh() while topupValue_, warning_ and save_ are still null.
              slider->setValue(std::clamp(initial, 0, 100));
              slider->setAccessibleName(title);
              // Heard as the level shown beside it ("50%"), not as a bare number.
              AccessibleSlider::speakIn(slider, 1.0, [slider] { return QString::number(slider->value()) + u'%'; });
              // The filled part of the groove takes the level's colour.
              QPalette tint = slider->palette();
              tint.setColor(QPalette::Highlight, color);
              slider->setPalette(tint);
              sliderRow->addWidget(slider, 1);
              sliderRow->addWidget(text(QStringLiteral("100%"), 11, QFont::Normal, content, pal.secondaryLabel));
              levels->addLayout(sliderRow);
              levels->addWidget(text(caption, 12, QFont::Normal, content, pal.secondaryLabel));
              // The value is stored first because refresh() takes the text from the model. The
              // other way round, a move from 50 to 51 would still show "50%".
              connect(slider, &QSlider::valueChanged, this, [this, store](int v) {
                  store(v);
                  refresh();
              });
          };
    block(QStringLiteral("battery.50"), QStringLiteral("Base Level"), pal.green,
        QStringLiteral("Maintain battery above this level."), m.baseLevel, base_, baseValue_,
        [this](int v) { model_->baseLevel = v; });
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    AccessibleControl::makeDecoration(divider); // a line, nothing to hear
    levels->addWidget(divider);
    block(QStringLiteral("battery.100.bolt"), QStringLiteral("Target Level"), pal.blue,
        QStringLiteral("Reach this level by the target time."), m.topupLevel, topup_, topupValue_,
        [this](int v) { model_->topupLevel = v; });
    // Icon and text are children of this widget, so refresh() shows or hides the whole line with
    // one call.
    warning_ = new QWidget(content);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 4, 0, 0);
    warningRow->setSpacing(6);
    warningRow->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 12, pal.orange, warning_));
    warningRow->addWidget(
        text(QStringLiteral("Target level must be higher than base level."), 12, QFont::Normal, warning_, pal.orange),
        1);
    levels->addWidget(warning_);

    // This card and the next write their flag straight into the model through the binding. Neither
    // is read by refresh(), so no refresh follows.
    week_ = new ToggleCard(
        QStringLiteral("calendar.badge.clock"), QStringLiteral("Apply to All Days"),
        QStringLiteral("Use this schedule for the entire week."),
        Binding<bool> {
            [this] { return model_->setForEntireWeek; }, [this](const bool& v) { model_->setForEntireWeek = v; }},
        false, pal.purple, [](bool) {}, content);
    cards->addWidget(week_);
    once_ = new ToggleCard(
        QStringLiteral("1.circle.fill"), QStringLiteral("Only One Time"),
        QStringLiteral("Delete this schedule after it completes or times out."),
        Binding<bool> {[this] { return model_->onlyOneTime; }, [this](const bool& v) { model_->onlyOneTime = v; }},
        false, pal.red, [](bool) {}, content);
    cards->addWidget(once_);
    // Takes up spare height, so the cards stay at the top instead of spreading out.
    cards->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The bar goes into the outer layout, not the scrolled content, so the buttons stay in view
    // while the cards scroll.
    auto* bar = new QVBoxLayout();
    bar->setContentsMargins(24, 16, 24, 0);
    bar->setSpacing(12);
    auto* pair = new QHBoxLayout();
    pair->setSpacing(12);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setStyleSheet(
        QStringLiteral("QPushButton { padding: 14px; border-radius: 12px; background: %1; border: 1px solid %2;"
                       " color: %3; font-weight: 500; } QPushButton:focus { border: 2px solid %4; }")
            .arg(pal.secondaryBackground.name(QColor::HexArgb), withOpacity(pal.label, 0.2).name(QColor::HexArgb),
                pal.label.name(), pal.focusRing.name()));
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    pair->addWidget(cancel, 1);
    pair->addWidget(save_, 1);
    bar->addLayout(pair);
    // Delete exists only when an existing entry is edited; for a new one delete_ stays null, and
    // callers of deleteButton() must allow for that.
    if (m.isEditing()) {
        delete_ = new QPushButton(QStringLiteral("Delete Schedule"), this);
        delete_->setIcon(
            QIcon(IconRegistry::pixmap(QStringLiteral("trash.fill"), QSize(16, 16), Qt::white, devicePixelRatioF())));
        delete_->setStyleSheet(
            QStringLiteral("QPushButton { padding: 14px; border-radius: 12px; background: %1; border: none;"
                           " color: white; font-weight: 600; } QPushButton:focus { border: 2px solid %2; }")
                .arg(pal.red.name(), pal.focusRing.name()));
        connect(delete_, &QPushButton::clicked, this, [this] {
            model_->requestDelete();
            // The box is a child of the window, not of this view, so it can outlive the view. The
            // QPointer turns null when the view is destroyed, and the handler then does nothing.
            QPointer<ScheduleEditorView> self(this);
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete Schedule"),
                QStringLiteral("Are you sure you want to delete this schedule? This action cannot be undone."),
                QMessageBox::NoButton, window());
            box->setTextFormat(Qt::PlainText);
            // Nothing else frees the box: it is created on the heap and no pointer to it is kept
            // after open().
            box->setAttribute(Qt::WA_DeleteOnClose);
            auto* confirm = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
            box->addButton(QMessageBox::Cancel);
            // Runs for Cancel as well as Delete: either one clears the alert flag, and only the
            // Delete button goes on to confirmDelete().
            connect(box, &QMessageBox::buttonClicked, box, [self, confirm](QAbstractButton* clicked) {
                if (!self)
                    return;
                self->model_->showingDeleteAlert = false;
                if (clicked == confirm)
                    self->model_->confirmDelete();
            });
            // Returns at once, before the user has answered, so anything that depends on the
            // answer belongs in the handler above.
            box->open();
        });
        bar->addWidget(delete_);
    }
    outer->addLayout(bar);
    // The value labels were created empty and Save has no style yet; this first call fills them
    // in.
    refresh();
}

// Derives the level texts, the warning and Save's state from the model. It does not move the
// sliders: they feed the levels, and setting them here would call back into this function.
void ScheduleEditorView::refresh()
{
    const Palette& pal = Palette::current();
    baseValue_->setText(QString::number(model_->baseLevel) + u'%');
    topupValue_->setText(QString::number(model_->topupLevel) + u'%');
    const bool valid = model_->levelsValid();
    warning_->setVisible(!valid);
    save_->setEnabled(valid);
    // The style sheet fixes the background, so a disabled Save would not turn grey by itself; the
    // colour has to be chosen again whenever validity changes. HexArgb carries the 0.6 opacity,
    // which a plain name() would drop.
    save_->setStyleSheet(
        QStringLiteral("QPushButton { padding: 14px; border-radius: 12px; background: %1; border: none;"
                       " color: white; font-weight: 600; } QPushButton:focus { border: 2px solid %2; }")
            .arg((valid ? pal.blue : withOpacity(pal.gray, 0.6)).name(QColor::HexArgb), pal.focusRing.name()));
    wheels_->refresh();
}

// Shared by the button and the Return key. The result is read from the model's
// showingConflictAlert flag, so saveSchedule() has to run first. The view does not dismiss the
// sheet itself; the `close` callback was handed to the model.
void ScheduleEditorView::save()
{
    model_->saveSchedule();
    if (model_->showingConflictAlert) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Schedule Conflict"), model_->conflictMessage,
            QMessageBox::Ok, window());
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<ScheduleEditorView> self(this);
        // `finished` is emitted however the box is dismissed, by OK, Escape or the window's close
        // button, so the flag does not stay set.
        connect(box, &QMessageBox::finished, box, [self] {
            if (self)
                self->model_->showingConflictAlert = false;
        });
        box->open();
    }
}

void ScheduleEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The editor starts on its first control, the target time, rather than on whatever the sheet
    // would pick (its default button, Save).
    if (!event->spontaneous() && !shownOnce_) {
        // Later shows must not pull the focus away from where the user left it. Spontaneous
        // events, such as the window being restored by the system, are left out for the same
        // reason.
        shownOnce_ = true;
        // The target depends on the state in the model: the hour column when the wheels are open,
        // the compact row when they are folded.
        QWidget* first = model_->isTimePickerExpanded ? static_cast<QWidget*>(wheels_->hourColumn())
                                                      : static_cast<QWidget*>(wheels_->compactRow());
        first->setFocus(Qt::TabFocusReason);
    }
}

// Qt passes a key press up to here only when the focused child has ignored it, so a child that
// handles Return or Escape itself keeps it.
void ScheduleEditorView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return is Save's shortcut; with invalid levels it does nothing.
        if (model_->levelsValid())
            save();
        // Accepted even when the levels are invalid and nothing was saved; an ignored key would
        // travel on to the parent, which may act on Return in its own way.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        model_->cancel();
        // Accepted so that the enclosing sheet does not handle the same Escape a second time.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace voltaro
