// The scheduler screens against the simulated dongle and laptop, in virtual time: a week entry
// saved in the editor is engaged by the charging scheduler.
#include "common/settings_store.h"
#include "platform/format/calendar.h"
#include "scheduler/charging_scheduler_engine.h"
#include "support/app_world.h"
#include "ui/scheduler/schedule_editor_model.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class SchedulerScreenEndToEndTest : public test::AppWorldTest {
protected:
    // Kept in the fixture because the editor's onSave reaches the model through this.
    std::shared_ptr<SchedulerModel> screen;
};

TEST_F(SchedulerScreenEndToEndTest, AnEntrySavedInTheEditorIsEngagedByTheScheduler)
{
    // Monday 23:00; the entry is for Tuesday 07:00.
    runtime().setNow(Calendar(QTimeZone("Europe/Berlin")).date(QDate(2026, 6, 1), 23, 0));
    startApplication({.startLevel = 50, .chargeLimit = 80, .allowedChargeDrop = 3});
    // Gives the started application two virtual minutes to connect and bring up its engine; the
    // scheduler is only looked up after that.
    advance(120);
    ASSERT_NE(rig->engine(), nullptr);
    auto scheduler = ChargingSchedulerEngine::shared();
    ASSERT_NE(scheduler, nullptr);
    // Rules out that the scheduler already holds the base level, so the same phase at the end can
    // only come after the saved entry.
    EXPECT_NE(scheduler->currentPhase(), EngineScheduler::SchedulerPhase::maintainAtBase);

    screen = SchedulerModel::create();
    screen->onAppear();
    screen->requestAdd(2);
    ASSERT_TRUE(screen->editingInfo);
    // A copy, captured by value below, so the save is applied with the request as it was made,
    // whatever the model does with its own editingInfo meanwhile.
    const EditingInfo info = *screen->editingInfo;
    ScheduleEditorModel::Inputs inputs;
    inputs.dayIndex = info.day;
    inputs.onSave = [this, info](const ScheduleItem& item, bool all) { screen->applyEdit(item, all, info); };
    ScheduleEditorModel editor(inputs, [] {});
    editor.selectedHour = 7;
    editor.selectedMinute = 0;
    editor.baseLevel = 50;
    editor.topupLevel = 90;
    editor.saveSchedule();

    // Index 2 is Tuesday, the day passed to requestAdd.
    const auto stored = SettingsStore::shared().settings().at(0).weekScheduleArray[2];
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, "Target: 07:00");
    advance(5);
    // The battery starts at 50 and the entry's base level is 50, so eight hours before the 07:00
    // target the scheduler has nothing to charge yet and holds that level.
    EXPECT_EQ(scheduler->currentPhase(), EngineScheduler::SchedulerPhase::maintainAtBase);
}

} // namespace
