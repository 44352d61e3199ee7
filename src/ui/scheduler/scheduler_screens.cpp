/*
 * Hooks the weekly schedule tab into the tab pages and renders its pictures for a screenshot sink.
 * The picture run writes a sample week into the first settings record, takes one view through
 * three size-class and window-size pairs, then draws the entry editor once for a new entry and
 * once for an existing one. The order matters: the settings are copied before the sample goes in
 * and written back after the last picture.
 */
#include "ui/scheduler/scheduler_screens.h"

#include "common/settings_store.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/scheduler/schedule_editor_view.h"
#include "ui/scheduler/scheduler_view.h"
#include "ui/scheduler/time_picker_wheel.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/tab_pages.h"

#include <QVBoxLayout>

namespace voltaro {

void registerSchedulerScreens()
{
    TabPages::registerScreen(
        TabTag::schedule, [](QWidget* parent) { return new SchedulerView(SchedulerModel::create(), parent); });
}

void renderSchedulerScreenshots(ScreenshotSink& sink)
{
    // A week with a few entries, on a copy of the settings that is put back afterwards.
    auto& store = SettingsStore::shared();
    // Held by value, since the sample week below overwrites the record this came from.
    const SettingsArray saved = store.settings();
    // Record 0 is modified, so there must be at least one; with none, the pictures show whatever
    // the empty store gives.
    if (!saved.empty()) {
        store.modify(0, [](SettingsStruct& s) {
            auto entry = [](int h, int m, int base, int topup) {
                ScheduleTimeStruct e;
                e.content = targetContent(h, m);
                e.hour = h;
                e.minute = m;
                e.baseLevel = base;
                e.topupLevel = topup;
                e.active = true;
                return e;
            };
            // Seven slots come first, because indexes 1, 3 and 5 are assigned directly.
            s.weekScheduleArray = WeekSchedule(7);
            s.weekScheduleArray[1] = {entry(7, 30, 50, 90), entry(18, 0, 20, 80)};
            s.weekScheduleArray[3] = {entry(6, 45, 60, 100)};
            s.weekScheduleArray[5] = {entry(8, 0, 40, 85)};
        });
    }
    {
        SchedulerView view;
        // Fixed classes take the layout choice away from the real window size, so this picture
        // gets the list and the next one the grid.
        view.setSizeClasses({SizeClass::regular, SizeClass::regular});
        view.resize(900, 1500);
        view.show();
        sink.advance(0.5);
        sink.save(&view, QStringLiteral("scheduler"));
        view.setSizeClasses({SizeClass::regular, SizeClass::compact});
        view.resize(1280, 760);
        sink.save(&view, QStringLiteral("scheduler-grid"));
        // A plain field: it reaches the label at the next refresh(), which setSizeClasses() runs.
        view.model().scheduleChangesMessage = SchedulerModel::changedMessage;
        view.setSizeClasses({SizeClass::compact, SizeClass::regular});
        view.resize(600, 900);
        view.model().changed();
        sink.save(&view, QStringLiteral("scheduler-compact-with-message"));
        view.hide();
    }
    for (const bool editing : {false, true}) {
        ScheduleEditorModel::Inputs inputs;
        inputs.dayIndex = 3;
        if (editing) {
            inputs.taskIndex = 0;
            inputs.existingScheduleContent = QStringLiteral("Target: 06:45");
            inputs.existingScheduleBaseLevel = 90;
            inputs.existingScheduleTopupLevel = 90;
            inputs.existingOnlyOneTime = true;
        }
        // Parent of the layout and the editor, so both go with it at the end of each pass.
        auto panel = std::make_unique<QWidget>();
        panel->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(panel.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* editor = new ScheduleEditorView(
            inputs, [] {}, panel.get());
        layout->addWidget(editor);
        panel->resize(520, 750);
        panel->show();
        sink.save(
            panel.get(), editing ? QStringLiteral("schedule-editor-edit") : QStringLiteral("schedule-editor-new"));
        if (!editing) {
            editor->model().isTimePickerExpanded = true;
            editor->model().selectedHour = 7;
            editor->model().selectedMinute = 5;
            editor->wheels()->refresh();
            sink.save(panel.get(), QStringLiteral("schedule-editor-wheels"));
        }
    }
    store.setSettings(saved);
}

} // namespace voltaro
