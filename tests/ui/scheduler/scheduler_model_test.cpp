// The scheduler tab's state in virtual time: loading the selected record into ordered day lists,
// the snapshot-checked save with its enable and empty-week rules and notifications, and the
// initial-load window of the enable switch.
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/clock.h"
#include "platform/storage/secret_store.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"
#include "ui/scheduler/scheduler_model.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// An active entry whose text and time fields agree. Tests also use the levels as tags, to tell
// apart entries that share a time.
ScheduleTimeStruct entry(int hour, int minute, int base = 50, int topup = 90)
{
    ScheduleTimeStruct s;
    s.content = targetContent(hour, minute);
    s.hour = hour;
    s.minute = minute;
    s.baseLevel = base;
    s.topupLevel = topup;
    s.active = true;
    return s;
}

class SchedulerModelTest : public test::VirtualTimeTest {
protected:
    // The settings keep dongle PINs in the secret store.
    bool secrets_ = (context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()), true);

    SchedulerModelTest()
    {
        // Scheduling starts switched off but with a pause set, so a test can see that switching on
        // also clears the pause.
        SettingsStruct record;
        record.deviceAddress = QUuid::createUuid();
        record.chargingSchedulerEnabled = false;
        record.schedulerPauseUntil = Date::fromUnixSeconds(1000);
        SettingsStore::shared().setSettings({record});
        // The model asks for the index through the callback, so a test can point it at another
        // record later by assigning index.
        model = SchedulerModel::create([this] { return index; });
    }

    // Returns a copy of the record, so a value taken earlier does not change with later writes.
    SettingsStruct stored() const { return SettingsStore::shared().settings().at(0); }
    void storeDay(int day, std::vector<ScheduleTimeStruct> list)
    {
        // Writes past the model, as another part of the application would. No notification goes
        // out with it, so the model keeps its older snapshot until it is told to reload.
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.weekScheduleArray[day] = std::move(list); });
    }
    void setEnabled(bool enabled)
    {
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.chargingSchedulerEnabled = enabled; });
    }
    // Needs a loaded record: without a snapshot requestAdd leaves editingInfo empty and the
    // dereference would be invalid. The returned copy keeps the state that applyEdit later
    // compares with the store.
    EditingInfo addRequest(int day)
    {
        model->requestAdd(day);
        return *model->editingInfo;
    }

    int index = 0;
    std::shared_ptr<SchedulerModel> model;
    test::ConsoleCapture console;
    // The two recorders separate the announcements: one hears that settings changed, the other
    // that the scheduler should look at its entries again.
    test::NotificationRecorder updates {Notifications::didUpdateVoltaroSettings};
    test::NotificationRecorder checks {Notifications::requestSchedulerCheck};
};

TEST(ScheduleTimeTest, TimesParseAndShowAsTheDayListShowsThem)
{
    // Minutes are cut to two digits, so 07:305 shows as 07:30, but a third colon-separated part
    // makes the text unreadable. Unreadable and empty texts show as 00:00.
    const std::pair<const char*, const char*> cases[] = {
        {"Target: 7:5", "07:05"},
        {"Target: 07:305", "07:30"},
        {"Target: 07:30:00", "00:00"},
        {"08:15 Base 40%", "08:15"},
        {"", "00:00"},
    };
    for (const auto& [content, shown] : cases)
        EXPECT_EQ(shownTime(content), shown) << content;
    EXPECT_EQ(ScheduleItem::make(7, 30, 50, 90, false, true).id, "Target: 07:30-50-90-false-true");
    // The levels sit on the edges of the steps: 10 still shows the empty battery and 11 the next
    // one, 75 and 76 fall on either side of the full one. A negative level shows as empty.
    for (const auto& [level, icon] :
        std::vector<std::pair<int, const char*>> {{10, "battery.0percent"}, {11, "battery.25percent"},
            {26, "battery.50percent"}, {75, "battery.75percent"}, {76, "battery.100percent"}, {-5, "battery.0percent"}})
        EXPECT_EQ(levelBatteryIcon(level), icon) << level;
    // Base and top-up levels have their own thresholds: red reaches to 20 for the base and to 30
    // for the top-up. Values outside 0 to 100 turn gray, unlike the icon, which treats -5 as
    // empty.
    EXPECT_EQ(baseLevelColor(20), "red");
    EXPECT_EQ(baseLevelColor(21), "orange");
    EXPECT_EQ(topupLevelColor(30), "red");
    EXPECT_EQ(topupLevelColor(85), "green");
    EXPECT_EQ(topupLevelColor(86), "blue");
    EXPECT_EQ(topupLevelColor(101), "gray");
    EXPECT_EQ(baseLevelColor(-5), "gray");
}

TEST_F(SchedulerModelTest, LoadOrdersEachDayByTimeAndKeepsEqualTimesInStoredOrder)
{
    // Text and fields contradict each other on purpose. The fields win: the entry sorts first as
    // 06:00 and its shown text is rebuilt from them.
    auto disagreeing = entry(6, 0, 10, 20);
    disagreeing.content = "Target: 23:59";
    // The two 08:00 entries carry base levels 1 and 2, the only way to see that sorting leaves
    // equal times in their stored order.
    storeDay(1, {entry(8, 0, 1), entry(7, 30), entry(8, 0, 2), disagreeing});
    model->onAppear();
    const auto& monday = model->weekSchedules[1];
    ASSERT_EQ(monday.size(), 4u);
    EXPECT_EQ(monday[0].content, "Target: 06:00") << "shown by its hour and minute";
    EXPECT_EQ(monday[1].content, "Target: 07:30");
    EXPECT_EQ(monday[2].baseLevel, 1);
    EXPECT_EQ(monday[3].baseLevel, 2);
    // Shown and stored positions therefore differ: 08:00 is first in the store and third on the
    // screen. An index from the screen must not be used on the stored list.
    EXPECT_EQ(stored().weekScheduleArray[1][0].hour, 8) << "the stored list is not sorted";
    EXPECT_FALSE(model->isLoading);
}

TEST_F(SchedulerModelTest, AnUnloadableRecordShowsAnEmptyWeekAndRefusesChanges)
{
    // Two ways to be unloadable: an index beyond the only record, and a record whose week has six
    // days. The second puts the index back to 0, so that only the week's length is wrong.
    for (const auto& broken : {std::function<void()>([this] { index = 3; }), std::function<void()>([this] {
                                   index = 0;
                                   SettingsStore::shared().modify(
                                       0, [](SettingsStruct& s) { s.weekScheduleArray.resize(6); });
                               })}) {
        broken();
        model->onAppear();
        // An empty snapshot marks the state as unloaded, and the changes tried further down are
        // refused because of it.
        EXPECT_FALSE(model->loadedSnapshot);
        EXPECT_FALSE(model->isSchedulerEnabled);
        EXPECT_TRUE(std::all_of(
            model->weekSchedules.begin(), model->weekSchedules.end(), [](const auto& d) { return d.empty(); }));
    }
    EXPECT_TRUE(console.lines().contains("SchedulerView: Invalid device index 3, resetting to empty state"));
    model->requestAdd(1);
    EXPECT_FALSE(model->editingInfo);
    // Waits out the initial-load window. Otherwise the switch would be ignored for being early,
    // and the refusal for the missing snapshot would go unseen.
    advance(0.3);
    model->enableToggleChanged(true, model->loadedSnapshot);
    EXPECT_EQ(model->scheduleChangesMessage, SchedulerModel::changedMessage);
    EXPECT_TRUE(checks.posts.empty());
}

TEST_F(SchedulerModelTest, SavingAnEntrySwitchesSchedulingOnAndAsksTheSchedulerToCheck)
{
    model->onAppear();
    // The request is taken before the save because it carries the snapshot the save is checked
    // against.
    const auto editing = addRequest(2);
    model->applyEdit(ScheduleItem::make(7, 0, 40, 80, false, false), false, editing);
    const auto record = stored();
    ASSERT_EQ(record.weekScheduleArray[2].size(), 1u);
    // Compares the whole stored entry, so the saved one must also be active and have its hour and
    // minute filled in, not just its text.
    EXPECT_EQ(record.weekScheduleArray[2][0], entry(7, 0, 40, 80));
    EXPECT_TRUE(record.chargingSchedulerEnabled);
    EXPECT_FALSE(record.schedulerPauseUntil);
    // The settings update is posted because the enable flag flipped; the check is posted for the
    // entry itself.
    EXPECT_EQ(updates.posts.size(), 1u);
    EXPECT_EQ(checks.posts.size(), 1u);
    EXPECT_EQ(model->weekSchedules[2].size(), 1u);

    // Scheduling already on: only the check, and a pause stays.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.schedulerPauseUntil = Date::fromUnixSeconds(5); });
    // The pause was written past the model, so it is reloaded to start the next request from the
    // current record.
    model->loadData();
    model->applyEdit(ScheduleItem::make(9, 0, 40, 80, false, false), false, addRequest(2));
    // The count stays at one from the first save: with the flag already on, this save flips
    // nothing.
    EXPECT_EQ(updates.posts.size(), 1u);
    EXPECT_EQ(checks.posts.size(), 2u);
    EXPECT_TRUE(stored().schedulerPauseUntil);
}

TEST_F(SchedulerModelTest, AMovedEntryReplacesBothTimesOnItsDayOrOnEveryDay)
{
    // Monday has an entry at the old time, one at the new time and one at neither, so each outcome
    // of the move can be seen.
    storeDay(1, {entry(7, 0), entry(8, 0), entry(12, 0)});
    storeDay(4, {entry(7, 0), entry(9, 0)});
    model->onAppear();
    model->requestEdit(1, 0);
    model->applyEdit(ScheduleItem::make(8, 0, 30, 70, false, false), false, *model->editingInfo);
    auto monday = stored().weekScheduleArray[1];
    // Moving 07:00 to 08:00 removes both the old 07:00 and the entry already at 08:00, then
    // appends the new one: three entries become 12:00 and 08:00.
    ASSERT_EQ(monday.size(), 2u);
    EXPECT_EQ(monday[0].hour, 12);
    EXPECT_EQ(monday[1].baseLevel, 30);

    // Shown position 0 is 08:00, although it is now stored after 12:00. The edit is matched by its
    // time, not by a position in the store.
    model->requestEdit(1, 0); // 08:00
    model->applyEdit(ScheduleItem::make(9, 0, 30, 70, false, false), true, *model->editingInfo);
    const auto week = stored().weekScheduleArray;
    // On each day the new entry is appended, so back() finds it whether the day was empty or not.
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(week[d].back(), entry(9, 0, 30, 70)) << d;
    EXPECT_EQ(week[4].size(), 2u) << "Thursday keeps 07:00 and gets 09:00 in place of its own";
}

TEST_F(SchedulerModelTest, AChangeIsRefusedWhenTheRecordMovedOnForTheDaysItWrites)
{
    model->onAppear();
    // This request is made before the other writer's change, so its snapshot has an empty Monday.
    const auto tuesday = addRequest(2);
    storeDay(1, {entry(6, 0)}); // another writer, another day
    model->applyEdit(ScheduleItem::make(7, 0, 40, 80, false, false), false, tuesday);
    // Monday's new entry survives because the save goes into the current record and replaces only
    // the day it is for; writing the old snapshot back would have lost it.
    EXPECT_EQ(stored().weekScheduleArray[1].size(), 1u);
    EXPECT_EQ(stored().weekScheduleArray[2].size(), 1u);
    EXPECT_FALSE(model->scheduleChangesMessage);

    const auto again = addRequest(2);
    // Removes the 07:00 saved above. The request still remembers it, so the day no longer matches
    // and the save is refused.
    storeDay(2, {}); // the same day
    model->applyEdit(ScheduleItem::make(8, 0, 40, 80, false, false), false, again);
    EXPECT_TRUE(stored().weekScheduleArray[2].empty());
    EXPECT_EQ(model->scheduleChangesMessage, SchedulerModel::changedMessage);
    EXPECT_TRUE(model->weekSchedules[2].empty()) << "reloaded";
    // Remembered as a baseline, because the successful save above has already posted a check.
    const auto posts = checks.posts.size();

    const auto allDays = addRequest(3);
    // Friday is not the day the request was made for, but the save below is for all days.
    storeDay(5, {entry(5, 0)});
    model->applyEdit(ScheduleItem::make(8, 0, 40, 80, false, false), true, allDays);
    EXPECT_EQ(checks.posts.size(), posts) << "every day is written, so any day's change refuses";

    // The message stays over a reload and goes with the next successful save.
    NotificationCenter::shared().post(Notifications::settingsStateNeedsRefresh);
    EXPECT_TRUE(model->scheduleChangesMessage);
    // A fresh request carries the snapshot as reloaded after the refusal, so the same entry that
    // was refused is accepted now.
    model->applyEdit(ScheduleItem::make(8, 0, 40, 80, false, false), false, addRequest(3));
    EXPECT_FALSE(model->scheduleChangesMessage);
}

TEST_F(SchedulerModelTest, EmptyingTheWeekSwitchesSchedulingOff)
{
    auto occurrence = OneTimeOccurrence {};
    // Two days hold one entry each, so the week becomes empty in two steps and the flag can be
    // watched after each of them.
    SettingsStore::shared().modify(0, [&](SettingsStruct& s) {
        s.chargingSchedulerEnabled = true;
        s.oneTimeScheduleOccurrence = occurrence;
        s.weekScheduleArray[1] = {entry(7, 0)};
        s.weekScheduleArray[3] = {entry(7, 0)};
    });
    model->onAppear();
    model->requestClearDay(1);
    // Clearing is asked for first and then carried out; the second argument would clear the whole
    // week if true.
    model->clearSchedules(1, false);
    EXPECT_TRUE(stored().chargingSchedulerEnabled) << "another day still holds an entry";
    EXPECT_TRUE(updates.posts.empty());

    model->requestEdit(3, 0);
    model->deleteEntry(*model->editingInfo);
    // Wednesday's entry was the last one. Switching off also drops the one-time occurrence and the
    // pause, so nothing of the old schedule is left to act on.
    EXPECT_FALSE(stored().chargingSchedulerEnabled);
    EXPECT_FALSE(stored().oneTimeScheduleOccurrence);
    EXPECT_FALSE(stored().schedulerPauseUntil);
    EXPECT_EQ(updates.posts.size(), 1u);
    // One check for the cleared day and one for the deleted entry; the single settings update
    // belongs to the flag, which flipped only with the last entry.
    EXPECT_EQ(checks.posts.size(), 2u);

    // Clearing an empty day with scheduling off posts only the check.
    model->requestClearDay(4);
    model->clearSchedules(4, false);
    EXPECT_EQ(updates.posts.size(), 1u);
    EXPECT_EQ(checks.posts.size(), 3u);
    EXPECT_EQ(model->clearDayTitle(), "Delete Thursday Schedules");
    // Outside the valid days 0 to 6, the title falls back to a neutral word instead of reading
    // past the day names.
    model->selectedDayForDeletion = 9;
    EXPECT_EQ(model->clearDayTitle(), "Delete Day Schedules");
}

TEST_F(SchedulerModelTest, TheEnableSwitchWaitsOutTheInitialLoadAndChecksItsSnapshot)
{
    model->onAppear();
    // The snapshot is valid here, so the only reason to ignore this change is the window after
    // appearing, in which a switch may still be taking its loaded value.
    model->enableToggleChanged(true, model->loadedSnapshot);
    EXPECT_FALSE(stored().chargingSchedulerEnabled) << "within 0.3 s of appearing";
    advance(0.3);
    model->enableToggleChanged(true, model->loadedSnapshot);
    EXPECT_TRUE(stored().chargingSchedulerEnabled);
    // The pause set by the fixture goes when scheduling is switched on, or the schedule would be
    // on and paused at once.
    EXPECT_FALSE(stored().schedulerPauseUntil);

    // Switching off clears the pause and the one-time occurrence.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) {
        s.schedulerPauseUntil = Date::fromUnixSeconds(5);
        s.oneTimeScheduleOccurrence = OneTimeOccurrence {};
    });
    // Brings the snapshot up to date with the direct write, so the switch below is judged against
    // the current record.
    model->loadData();
    model->enableToggleChanged(false, model->loadedSnapshot);
    EXPECT_FALSE(stored().chargingSchedulerEnabled);
    EXPECT_FALSE(stored().schedulerPauseUntil);
    EXPECT_FALSE(stored().oneTimeScheduleOccurrence);
    // One update for switching on and one for switching off; the ignored attempt posted none.
    EXPECT_EQ(updates.posts.size(), 2u);

    // A switch rendered before the flag was changed elsewhere is refused.
    const auto rendered = model->loadedSnapshot;
    setEnabled(true);
    model->enableToggleChanged(false, rendered);
    EXPECT_TRUE(stored().chargingSchedulerEnabled);
    EXPECT_EQ(model->scheduleChangesMessage, SchedulerModel::changedMessage);
}

TEST_F(SchedulerModelTest, ASettingsUpdateReloadsOnlyWhenTheSelectedRecordChanged)
{
    model->onAppear();
    // The revision serves as a reload counter: if it stands still, the model was not rebuilt.
    const auto revision = model->revision.get();
    // A new device name changes the record but nothing the scheduler tab shows, so the update is
    // passed over. A changed day list below does cause a reload.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.deviceName = "Other"; });
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    EXPECT_EQ(model->revision.get(), revision);
    storeDay(0, {entry(7, 0)});
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    EXPECT_EQ(model->weekSchedules[0].size(), 1u);
}

TEST_F(SchedulerModelTest, TheSwitchLineSaysWhetherTheScheduleRunsOrIsPaused)
{
    const Date later = Clock::now().addingTimeInterval(3600);
    const Date earlier = Clock::now().addingTimeInterval(-60);
    struct Case {
        bool enabled;
        std::optional<Date> pausedUntil;
        const char* said;
    };
    // Being switched off outranks a pause, and a pause that ended a minute ago counts as none.
    // Only an enabled schedule with a pause still ahead is shown as paused.
    const Case cases[] = {
        {false, std::nullopt, "Turn on to use smart charging schedules."},
        {true, std::nullopt, "Your device will charge according to your schedule."},
        {true, later, "Scheduler Paused \u00B7 Manually stopped"},
        {true, earlier, "Your device will charge according to your schedule."},
        {false, later, "Turn on to use smart charging schedules."},
    };
    for (const Case& c : cases) {
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) {
            s.chargingSchedulerEnabled = c.enabled;
            s.schedulerPauseUntil = c.pausedUntil;
        });
        // The line is made from loaded state, so each case has to be read in before it is checked.
        model->loadData();
        EXPECT_EQ(model->enableSubtitle(), QString::fromUtf8(c.said)) << c.enabled;
    }

    // A manual change pauses the schedule while the tab shows: the next settings update tells it.
    SettingsStore::shared().modify(0, [&](SettingsStruct& s) {
        s.chargingSchedulerEnabled = true;
        s.schedulerPauseUntil.reset();
    });
    model->loadData();
    // Written without a reload; only the posted update makes the model notice, which shows that
    // the pause counts among the changes worth reloading for.
    SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.schedulerPauseUntil = later; });
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    EXPECT_TRUE(model->isSchedulePaused);
}

} // namespace
