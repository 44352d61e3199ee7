// The schedule entry editor: reading a stored time (with a pinned locale), the level rule, the
// same-time check against the stored week, and what it hands to the host.
#include "common/settings_store.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"
#include "platform/storage/secret_store.h"
#include "support/virtual_time.h"
#include "ui/scheduler/schedule_editor_model.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace voltaro;
using Editor = ScheduleEditorModel;

namespace {

// Builds a stored entry whose text and hour and minute fields agree. The levels and flags stay at
// the struct's defaults, because the tests that store these entries look only at times.
ScheduleTimeStruct at(int hour, int minute)
{
    ScheduleTimeStruct s;
    s.content = targetContent(hour, minute);
    s.hour = hour;
    s.minute = minute;
    return s;
}

class ScheduleEditorTest : public test::VirtualTimeTest {
protected:
    // The settings keep dongle PINs in the secret store.
    bool secrets_ = (context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()), true);

    // One default record is stored, so index 0 exists for storeDay and for the index callback that
    // open hands to the editor. The secret store is in place by then, because member initializers
    // run before the constructor body.
    ScheduleEditorTest() { SettingsStore::shared().setSettings({SettingsStruct {}}); }
    void storeDay(int day, std::vector<ScheduleTimeStruct> list)
    {
        // Day numbers count from Sunday at 0, so 1 is Monday and 5 is Friday. The list is written
        // in the order given, which need not be time order.
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.weekScheduleArray[day] = std::move(list); });
    }
    // Opens an editor the way a host would. Without content it is a new entry, with task at -1.
    // With content it is an edit, and task is the entry's position in the day list as shown,
    // sorted by time.
    std::unique_ptr<Editor> open(
        int day, int task = -1, std::optional<QString> content = {}, int base = 40, int topup = 80, bool flags = false)
    {
        Editor::Inputs in;
        in.dayIndex = day;
        in.taskIndex = task;
        // Levels and flags are handed over only together with a stored text. A new entry thus
        // ignores base, topup and flags and shows the editor's own defaults.
        if (content) {
            in.existingScheduleContent = content;
            in.existingScheduleBaseLevel = base;
            in.existingScheduleTopupLevel = topup;
            // Both flags take the same value, so a test that passes true sees both come back but
            // cannot tell one from the other.
            in.existingForcePDMode1 = flags;
            in.existingOnlyOneTime = flags;
        }
        // The callbacks write into the fixture, so a test can check both that something was handed
        // back and what it was. A test that saves more than once has to reset saved in between, or
        // an older item would satisfy it.
        in.onSave = [this](const ScheduleItem& item, bool all) {
            saved = item;
            savedForAll = all;
        };
        in.onDelete = [this] { ++deletes; };
        return std::make_unique<Editor>(
            in, [this] { ++closes; }, [] { return 0; });
    }
    std::pair<int, int> now() const
    {
        // Reads the same virtual clock as the editor. No test here advances it, so the time an
        // editor opened with still equals now() when it is compared.
        const auto c = Calendar::current().components(Clock::now());
        return {c.hour, c.minute};
    }

    std::optional<ScheduleItem> saved;
    bool savedForAll = false;
    int deletes = 0;
    int closes = 0;
    test::ConsoleCapture console;
};

TEST_F(ScheduleEditorTest, StoredTimesReadInEveryFormAndOutOfRangeTimesAreUnreadable)
{
    const QLocale previous;
    // The default locale is shared by the whole process, so it has to be put back at the end. The
    // checks in between are EXPECTs, which do not leave the test early, so the restoring line is
    // reached.
    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland)); // short time "H.mm"
    struct Case {
        const char* content;
        std::optional<std::pair<int, int>> time;
    };
    // A missing leading zero and trailing text are accepted. The dotted 7.05 fits the pinned
    // Finnish short format. Hour 25, minute 60 and a negative hour give no time at all instead of
    // being clamped or wrapped.
    const Case cases[] = {
        {"Target: 07:05", std::pair {7, 5}},
        {"Target: 7:5", std::pair {7, 5}},
        {"07:30 Base 50%", std::pair {7, 30}},
        {"Target: 7.05", std::pair {7, 5}},
        {"Target: noon", std::nullopt},
        {"Target: 25:99", std::nullopt},
        {"Target: 23:60", std::nullopt},
        {"Target: -1:30", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Editor::extractTimeComponents(c.content), c.time) << c.content;
    QLocale::setDefault(previous);
    // Equal results alone would not show which way a time was read; the console line proves that
    // the locale's short style was really used.
    EXPECT_TRUE(console.lines().contains(
        "ModernSchedulePickerView: Successfully parsed with .short style - hour: 7, minute: 5"));
}

TEST_F(ScheduleEditorTest, ANewEntryStartsAtTheCurrentTimeWithDefaultLevels)
{
    auto editor = open(3);
    EXPECT_EQ(editor->emoji(), "\U0001F33F");
    EXPECT_EQ(editor->title(), "New Schedule");
    EXPECT_EQ(editor->subtitle(), "for Wednesday");
    EXPECT_EQ(std::pair(editor->selectedHour, editor->selectedMinute), now());
    EXPECT_EQ(editor->baseLevel, 50);
    EXPECT_EQ(editor->topupLevel, 90);
    EXPECT_FALSE(editor->setForEntireWeek || editor->onlyOneTime);
}

TEST_F(ScheduleEditorTest, AnEditedEntryIsHandedBackInTheStoredForm)
{
    // The stored text lacks the leading zeros and both flags are on, so the save must normalise
    // the time while carrying levels and flags through unchanged.
    auto editor = open(1, 0, QStringLiteral("Target: 7:5"), 40, 80, true);
    EXPECT_EQ(editor->title(), "Edit Schedule");
    EXPECT_TRUE(editor->onlyOneTime);
    editor->saveSchedule();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->content, "Target: 07:05");
    // The id is built from the normalised text, both levels and both flags, so 7:5 with 40 and 80
    // gives 07:05-40-80 and not the text as it was stored.
    EXPECT_EQ(saved->id, "Target: 07:05-40-80-true-true");
    EXPECT_TRUE(saved->forcePDMode1);
    EXPECT_FALSE(savedForAll);
    EXPECT_EQ(closes, 1);

    // An out-of-range stored time opens at the current time and is not saved back.
    saved.reset();
    auto broken = open(1, 0, QStringLiteral("Target: 25:99"));
    EXPECT_EQ(std::pair(broken->selectedHour, broken->selectedMinute), now());
    // The levels are open's 40 and 80, which differ, so the level rule does not stop this save and
    // the fallback time reaches the host.
    broken->saveSchedule();
    ASSERT_TRUE(saved);
    EXPECT_EQ(timeComponents(saved->content), now());
}

TEST_F(ScheduleEditorTest, EqualLevelsCannotBeSaved)
{
    auto editor = open(2);
    editor->baseLevel = 90;
    editor->topupLevel = 90;
    EXPECT_FALSE(editor->levelsValid());
    // A refused save neither calls onSave nor closes, so the user stays in the editor and can
    // correct the levels.
    editor->saveSchedule();
    EXPECT_FALSE(saved);
    EXPECT_EQ(closes, 0);
    editor->baseLevel = 0;
    editor->topupLevel = 100;
    EXPECT_TRUE(editor->levelsValid());
}

TEST_F(ScheduleEditorTest, TheSameTimeCheckPassesOverTheEditedEntryAndItsOldTime)
{
    // The shown order differs from the stored one: shown position 0 is 08:00, stored position 0 is
    // 09:00. Passing over the stored position instead would miss the conflict when 08:00 is moved
    // onto 09:00.
    storeDay(1, {at(9, 0), at(8, 0)}); // shown 08:00 first
    storeDay(2, {at(6, 30)});
    // Friday holds the same time as Tuesday, so the all-days cases also fix which day is named:
    // the earlier one in the week.
    storeDay(5, {at(6, 30)});
    struct Case {
        const char* what;
        int day;
        int task;
        std::optional<QString> content;
        std::pair<int, int> time;
        bool allDays;
        std::optional<QString> conflictDay;
    };
    // With allDays the whole week is searched, not just the entry's own day: the new entry for
    // Sunday, which is empty, still meets Tuesday's 06:30. An edited entry never conflicts with
    // the time it already had.
    const Case cases[] = {
        {"new entry at a taken time", 1, -1, {}, {8, 0}, false, "Monday"},
        {"new entry for all days", 0, -1, {}, {6, 30}, true, "Tuesday"},
        {"edited entry unchanged", 1, 0, "Target: 08:00", {8, 0}, false, {}},
        {"edited entry moved onto another", 1, 0, "Target: 08:00", {9, 0}, false, "Monday"},
        {"edited entry, all days, own time", 1, 0, "Target: 08:00", {8, 0}, true, {}},
        {"edited entry, all days, moved onto Tuesday's", 1, 0, "Target: 08:00", {6, 30}, true, "Tuesday"},
    };
    for (const Case& c : cases) {
        saved.reset();
        auto editor = open(c.day, c.task, c.content);
        editor->selectedHour = c.time.first;
        editor->selectedMinute = c.time.second;
        editor->setForEntireWeek = c.allDays;
        editor->saveSchedule();
        // Alert and save exclude each other: a conflict must leave saved empty, and without one
        // the item must reach the host.
        EXPECT_EQ(editor->showingConflictAlert, c.conflictDay.has_value()) << c.what;
        EXPECT_EQ(saved.has_value(), !c.conflictDay) << c.what;
        if (c.conflictDay) {
            EXPECT_EQ(editor->conflictMessage,
                QString("\u26A0\uFE0F A schedule already exists at %1 on %2.\n\nPlease choose a different time or "
                        "edit the existing schedule.")
                    .arg(QString::asprintf("%02d:%02d", c.time.first, c.time.second), *c.conflictDay))
                << c.what;
        }
    }

    // No record at all: no conflict.
    SettingsStore::shared().setSettings({});
    saved.reset();
    auto editor = open(1);
    editor->selectedHour = 8;
    editor->selectedMinute = 0;
    // 08:00 on Monday was refused above; with the record list empty there is no week to compare
    // with, and the same choice goes through.
    editor->saveSchedule();
    EXPECT_TRUE(saved);
}

TEST_F(ScheduleEditorTest, DeleteRunsTheHostsActionAndCancelHandsNothingBack)
{
    auto editor = open(1, 0, QStringLiteral("Target: 08:00"));
    // Deleting takes two steps, the request and its confirmation. Only after both are the host's
    // onDelete and the close checked, once each.
    editor->requestDelete();
    editor->confirmDelete();
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(closes, 1);
    // The temporary editor lives until the end of this statement, long enough for cancel to run
    // the close callback.
    open(1)->cancel();
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(saved);
}

} // namespace
