/*
 * Turns the stored week schedule into sorted day lists for the screen and writes edits back under
 * the guard of a snapshot. loadData() copies the selected record into loadedSnapshot and
 * weekSchedules, and the edit and clear requests carry that snapshot along. Edits, deletions,
 * clearing and the enable switch all end in saveSchedules(), which compares the snapshot with the
 * store and, if they differ, writes nothing, reloads and sets a message. Observers on two settings
 * notifications trigger reloads, and changed() bumps `revision` once the fields are set. The free
 * functions convert between time text, stored entries and display names.
 */
#include "ui/scheduler/scheduler_model.h"

#include "common/notification_names.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"

#include <QRegularExpression>
#include <algorithm>

namespace voltaro {

namespace {

const QString kPrefix = QStringLiteral("SchedulerView: ");
// Written by targetContent() and stripped by timeComponents(). The two must agree: with the prefix
// left on, "Target: 07:05" splits into three pieces at the colons and does not parse.
const QString kTarget = QStringLiteral("Target: ");

// Nine digits at most, so the largest value, 999999999, fits an int and toInt() cannot overflow. A
// sign is accepted; empty text or letters give nullopt.
std::optional<int> decimal(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The item holds its time only as text, so the caller passes the parsed hour and minute. A saved
// entry is always active with overnight charging off, whatever the entry it replaces had.
ScheduleTimeStruct storedEntry(const ScheduleItem& item, int hour, int minute)
{
    ScheduleTimeStruct entry;
    entry.content = item.content;
    entry.hour = hour;
    entry.minute = minute;
    entry.baseLevel = item.baseLevel;
    entry.topupLevel = item.topupLevel;
    entry.active = true;
    entry.overnightChargingEnabled = false;
    entry.forcePDMode1 = item.forcePDMode1;
    entry.onlyOneTime = item.onlyOneTime;
    return entry;
}

} // namespace

QString targetContent(int hour, int minute)
{
    return kTarget + formatC("%02d:%02d", hour, minute);
}

// Built from every field that operator== compares, so equal items share an id and any edit gives a
// new one. For example: "Target: 07:05-50-80-false-true".
QString ScheduleItem::makeId(const QString& content, int base, int topup, bool forcePD, bool oneTime)
{
    return content + u'-' + QString::number(base) + u'-' + QString::number(topup) + u'-' + flagText(forcePD) + u'-'
        + flagText(oneTime);
}

ScheduleItem ScheduleItem::make(int hour, int minute, int base, int topup, bool forcePD, bool oneTime)
{
    ScheduleItem item;
    item.content = targetContent(hour, minute);
    item.baseLevel = base;
    item.topupLevel = topup;
    item.forcePDMode1 = forcePD;
    item.onlyOneTime = oneTime;
    item.id = makeId(item.content, base, topup, forcePD, oneTime);
    return item;
}

// Text and id are rebuilt by make(). The stored `active` and `overnightChargingEnabled` have no
// place in the item, which is why storedEntry() sets them afresh.
ScheduleItem ScheduleItem::from(const ScheduleTimeStruct& stored)
{
    return make(static_cast<int>(stored.hour), static_cast<int>(stored.minute), static_cast<int>(stored.baseLevel),
        static_cast<int>(stored.topupLevel), stored.forcePDMode1, stored.onlyOneTime);
}

// Three forms are read: the "Target: " prefix is cut off, a text with a colon and "Base" gives its
// first word ("07:05 Base 50" gives "07:05"), and anything else is taken whole as the time.
std::optional<std::pair<int, int>> timeComponents(const QString& text)
{
    QString time;
    if (text.startsWith(kTarget)) {
        time = text.mid(kTarget.size());
    } else if (text.contains(u':') && text.contains(QLatin1String("Base"))) {
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        time = words.isEmpty() ? QStringLiteral("00:00") : words.first();
    } else {
        time = text;
    }
    // Exactly one hour and one minute are needed: "7:" leaves one piece and "07:05:30" three, and
    // both give nullopt.
    const QStringList pieces = time.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const auto hour = decimal(pieces[0]);
    // Only the first two characters of the minute count, so "07:05h" still gives 5. The hour must
    // be a number as a whole.
    const auto minute = decimal(pieces[1].left(2));
    if (!hour || !minute)
        return std::nullopt;
    return std::pair {*hour, *minute};
}

QString shownTime(const QString& content)
{
    const auto time = timeComponents(content);
    return time ? formatC("%02d:%02d", time->first, time->second) : QStringLiteral("00:00");
}

// Pairs compare by hour, then minute, so 07:30 comes before 08:00. If either time does not parse,
// the answer is false.
bool isEarlier(const ScheduleItem& a, const ScheduleItem& b)
{
    const auto ta = timeComponents(a.content);
    const auto tb = timeComponents(b.content);
    if (!ta || !tb)
        return false;
    return *ta < *tb;
}

// Each bound belongs to the lower band: 25 gives the 25 percent icon, 26 the 50 percent one.
// Levels outside 0 to 100 are not singled out; they get the empty or the full icon.
QString levelBatteryIcon(int level)
{
    if (level <= 10)
        return QStringLiteral("battery.0percent");
    if (level <= 25)
        return QStringLiteral("battery.25percent");
    if (level <= 50)
        return QStringLiteral("battery.50percent");
    if (level <= 75)
        return QStringLiteral("battery.75percent");
    return QStringLiteral("battery.100percent");
}

// The range check comes first, since a negative level would otherwise pass the first bound and
// come out red. Bounds are inclusive: 40 is orange, 41 yellow.
QString baseLevelColor(int level)
{
    if (level < 0 || level > 100)
        return QStringLiteral("gray");
    if (level <= 20)
        return QStringLiteral("red");
    if (level <= 40)
        return QStringLiteral("orange");
    if (level <= 60)
        return QStringLiteral("yellow");
    if (level <= 80)
        return QStringLiteral("green");
    return QStringLiteral("blue");
}

// Same scheme as baseLevelColor(), but with higher bounds: 50 is still orange here and yellow
// there, and 85 is green here and blue there.
QString topupLevelColor(int level)
{
    if (level < 0 || level > 100)
        return QStringLiteral("gray");
    if (level <= 30)
        return QStringLiteral("red");
    if (level <= 50)
        return QStringLiteral("orange");
    if (level <= 70)
        return QStringLiteral("yellow");
    if (level <= 85)
        return QStringLiteral("green");
    return QStringLiteral("blue");
}

int schedulerDeviceIndex()
{
    // Without an orchestration (a screen shown on its own) there is no engine either.
    const auto engine = MainEngineService::currentEngine();
    return engine ? engine->currentSelectedDevice : 0;
}

// Only the listed days are compared, so an edit of Monday (1) still goes through after Tuesday (2)
// has changed. With an empty list just the profile, device and switch have to agree.
bool SchedulerEditSnapshot::matches(
    const std::optional<SchedulerEditSnapshot>& current, const std::vector<int>& days) const
{
    if (!current || profile != current->profile || device != current->device || enabled != current->enabled)
        return false;
    for (const int day : days) {
        // Both weeks are checked for length before indexing; a day outside either one counts as a
        // mismatch.
        if (day < 0 || static_cast<std::size_t>(day) >= week.size()
            || static_cast<std::size_t>(day) >= current->week.size())
            return false;
        if (week[static_cast<std::size_t>(day)] != current->week[static_cast<std::size_t>(day)])
            return false;
    }
    return true;
}

// The observers need a weak pointer to the finished object, so they are registered here and not in
// the constructor. The constructor is private, which rules out make_shared. The model holds the
// tokens, so a strong pointer in the callbacks could keep it alive for good.
std::shared_ptr<SchedulerModel> SchedulerModel::create(std::function<int()> selectedIndex)
{
    std::shared_ptr<SchedulerModel> model(new SchedulerModel(std::move(selectedIndex)));
    const std::weak_ptr<SchedulerModel> weak = model;
    auto& center = NotificationCenter::shared();
    model->tokens_.push_back(center.addObserver(Notifications::settingsStateNeedsRefresh, [weak](const Notification&) {
        if (auto self = weak.lock()) {
            consoleLine(kPrefix
                + QStringLiteral("Received settingsStateNeedsRefresh notification - reloading data synchronously"));
            self->loadData();
        }
    }));
    model->tokens_.push_back(center.addObserver(Notifications::didUpdateVoltaroSettings, [weak](const Notification&) {
        if (auto self = weak.lock()) {
            // Reloads only when the record or the pause differs from what is loaded.
            // saveSchedules() posts this same notification after its own reload, and this test
            // spares a second one.
            if (self->currentSnapshot() != self->loadedSnapshot || self->pausedNow() != self->isSchedulePaused)
                self->loadData();
        }
    }));
    return model;
}

SchedulerModel::SchedulerModel(std::function<int()> selectedIndex)
    : selectedIndex_(std::move(selectedIndex))
{
}

// The other state fields are plain members, and a new revision is what marks a change in them.
// Call it after the fields are set.
void SchedulerModel::changed()
{
    revision.set(revision.get() + 1);
}

void SchedulerModel::onAppear()
{
    consoleLine(kPrefix + QStringLiteral("onAppear called \u2014 loading data"));
    isInitialLoad = true;
    loadData();
    // A timer from an earlier showing must not cut this window short: shown at 0 s and again at
    // 0.2 s, the window ends at 0.5 s, not 0.3 s. Until then enableToggleChanged() ignores the
    // switch.
    initialLoadEnd_.cancel();
    const std::weak_ptr<SchedulerModel> weak = weak_from_this();
    initialLoadEnd_ = MainQueue::after(initialLoadWindow, [weak] {
        if (auto self = weak.lock()) {
            self->isInitialLoad = false;
            self->changed();
        }
    });
}

// Reads the store afresh on each call. A result always has seven days, which is what lets
// loadData() index the week from 0 to 6 without checks.
std::optional<SchedulerEditSnapshot> SchedulerModel::currentSnapshot() const
{
    const int index = selectedIndex_();
    const auto& settings = SettingsStore::shared().settings();
    // The sign is tested before the cast, as -1 would become a huge unsigned number.
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return std::nullopt;
    const SettingsStruct& record = settings[static_cast<std::size_t>(index)];
    if (record.weekScheduleArray.size() != 7)
        return std::nullopt;
    return SchedulerEditSnapshot {
        index, record.deviceAddress, record.chargingSchedulerEnabled, record.weekScheduleArray};
}

// A pause needs no clearing when it runs out: an end time in the past counts as not paused.
// isSchedulePaused is a copy of this answer, taken in loadData().
bool SchedulerModel::pausedNow() const
{
    const int index = selectedIndex_();
    const auto& settings = SettingsStore::shared().settings();
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return false;
    const auto& until = settings[static_cast<std::size_t>(index)].schedulerPauseUntil;
    return until && *until > Clock::now();
}

QString SchedulerModel::enableSubtitle() const
{
    // Off is tested before the pause, so a disabled schedule is not described as paused.
    if (!isSchedulerEnabled)
        return QStringLiteral("Turn on to use smart charging schedules.");
    // The Control tab's words for the same pause.
    if (isSchedulePaused)
        return QStringLiteral("Scheduler Paused \u00B7 Manually stopped");
    return QStringLiteral("Your device will charge according to your schedule.");
}

void SchedulerModel::loadData()
{
    loadedSnapshot = currentSnapshot();
    if (!loadedSnapshot) {
        consoleLine(kPrefix + QStringLiteral("Invalid device index ") + QString::number(selectedIndex_())
            + QStringLiteral(", resetting to empty state"));
        // Seven empty days rather than an empty week, so code that indexes by weekday still works.
        weekSchedules.assign(7, {});
        isSchedulerEnabled = false;
    } else {
        std::vector<std::vector<ScheduleItem>> days(7);
        for (std::size_t d = 0; d < 7; ++d) {
            for (const auto& stored : loadedSnapshot->week[d])
                days[d].push_back(ScheduleItem::from(stored));
            // Entries with the same time keep their stored order. Only the shown lists are sorted;
            // loadedSnapshot keeps the stored order, so a position in weekSchedules must not be
            // used as an index into the snapshot.
            std::stable_sort(days[d].begin(), days[d].end(), isEarlier);
        }
        weekSchedules = std::move(days);
        isSchedulerEnabled = loadedSnapshot->enabled;
    }
    isSchedulePaused = pausedNow();
    isLoading = false;
    hasInitializedSettings = true;
    changed();
}

// Each list in `editedDays` replaces that whole day. `enabled` sets the switch; nullopt leaves it
// alone unless the week ends up empty.
void SchedulerModel::saveSchedules(const std::optional<SchedulerEditSnapshot>& snapshot,
    const std::map<int, std::vector<ScheduleTimeStruct>>& editedDays, std::optional<bool> enabled)
{
    std::vector<int> days;
    for (const auto& [day, list] : editedDays)
        days.push_back(day);
    if (!snapshot || !snapshot->matches(currentSnapshot(), days)) {
        loadData();
        // Set after loadData(), which has already announced its change, so changed() is needed
        // once more for the message.
        scheduleChangesMessage = changedMessage;
        changed();
        return;
    }
    auto& store = SettingsStore::shared();
    // The copy comes from the store, not from the snapshot, so days outside `editedDays` keep any
    // newer content.
    SettingsStruct copy = store.settings()[static_cast<std::size_t>(snapshot->profile)];
    for (const auto& [day, list] : editedDays)
        copy.weekScheduleArray[static_cast<std::size_t>(day)] = list;
    bool switchChanged = false;
    // A switch in either direction ends a running pause; switching off also drops the pending
    // one-time occurrence.
    auto switchTo = [&](bool value) {
        copy.chargingSchedulerEnabled = value;
        copy.schedulerPauseUntil.reset();
        if (!value)
            copy.oneTimeScheduleOccurrence.reset();
        switchChanged = true;
    };
    // An explicit value wins, so the scheduler can be turned on with an empty week. Only with
    // nullopt does the empty week count: deleting the last entry turns the scheduler off.
    if (enabled) {
        if (*enabled != copy.chargingSchedulerEnabled)
            switchTo(*enabled);
    } else if (copy.chargingSchedulerEnabled
        && std::all_of(copy.weekScheduleArray.begin(), copy.weekScheduleArray.end(),
            [](const auto& list) { return list.empty(); })) {
        switchTo(false);
    }
    store.modify(static_cast<std::size_t>(snapshot->profile), [&](SettingsStruct& record) { record = copy; });
    store.saveSettings(store.settings());
    scheduleChangesMessage.reset();
    // Reloaded before the notifications go out, so that whoever reacts to them finds the model
    // already in step with the store.
    loadData();
    if (switchChanged)
        NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    // Sent after every successful save, while the settings notification goes out only when the
    // switch has changed.
    NotificationCenter::shared().post(Notifications::requestSchedulerCheck);
}

// Rebuilds each target day from the snapshot in the request, without the entries the new one
// replaces. An item whose time does not parse is dropped without a save.
void SchedulerModel::applyEdit(const ScheduleItem& item, bool applyToAllDays, const EditingInfo& editing)
{
    const auto time = timeComponents(item.content);
    if (!time)
        return;
    std::optional<std::pair<int, int>> oldTime;
    if (editing.schedule)
        oldTime = timeComponents(editing.schedule->content);
    const ScheduleTimeStruct entry = storedEntry(item, time->first, time->second);
    std::vector<int> targets;
    if (applyToAllDays) {
        for (std::size_t d = 0; d < editing.snapshot.week.size(); ++d)
            targets.push_back(static_cast<int>(d));
    } else {
        targets.push_back(editing.day);
    }
    std::map<int, std::vector<ScheduleTimeStruct>> edited;
    for (const int day : targets) {
        if (day < 0 || static_cast<std::size_t>(day) >= editing.snapshot.week.size())
            continue;
        std::vector<ScheduleTimeStruct> list;
        for (const auto& stored : editing.snapshot.week[static_cast<std::size_t>(day)]) {
            const std::pair<int, int> at {static_cast<int>(stored.hour), static_cast<int>(stored.minute)};
            // Leaves out entries at the new time and at the old one. Moving 07:00 to 08:00 removes
            // both the 07:00 entry and any existing 08:00 entry, so the day ends with a single
            // 08:00. With "all days" this happens on every day. A new entry has no old time and
            // replaces only its own slot.
            if (at == *time || (oldTime && at == *oldTime))
                continue;
            list.push_back(stored);
        }
        // Appended without regard to time; loadData() sorts the lists for display.
        list.push_back(entry);
        edited[day] = std::move(list);
    }
    // Passing true means that saving an entry also turns the scheduler on.
    saveSchedules(editing.snapshot, edited, true);
}

void SchedulerModel::deleteEntry(const EditingInfo& editing)
{
    if (!editing.schedule)
        return;
    const auto time = timeComponents(editing.schedule->content);
    if (!time || editing.day < 0 || static_cast<std::size_t>(editing.day) >= editing.snapshot.week.size())
        return;
    auto list = editing.snapshot.week[static_cast<std::size_t>(editing.day)];
    const ScheduleItem& item = *editing.schedule;
    // Looked up by value, because taskIndex refers to the sorted list and this one is in stored
    // order. Of two identical entries only the first is removed.
    auto found = std::find_if(list.begin(), list.end(), [&](const ScheduleTimeStruct& s) {
        return s.hour == time->first && s.minute == time->second && s.baseLevel == item.baseLevel
            && s.topupLevel == item.topupLevel && s.forcePDMode1 == item.forcePDMode1
            && s.onlyOneTime == item.onlyOneTime;
    });
    if (found == list.end())
        return;
    list.erase(found);
    // With nullopt, the scheduler goes off if this was the last entry of the week.
    saveSchedules(editing.snapshot, {{editing.day, list}}, std::nullopt);
}

void SchedulerModel::clearSchedules(int day, bool allDays)
{
    if (!deletionSnapshot)
        return;
    // Copied before the reset, which destroys the stored one. The snapshot serves one
    // confirmation: a second call without a new request returns at the top.
    const SchedulerEditSnapshot taken = *deletionSnapshot;
    deletionSnapshot.reset();
    std::map<int, std::vector<ScheduleTimeStruct>> edited;
    if (allDays) {
        for (std::size_t d = 0; d < taken.week.size(); ++d)
            edited[static_cast<int>(d)] = {};
    } else {
        edited[day] = {};
    }
    saveSchedules(taken, edited, std::nullopt);
}

// Uses the snapshot the caller passes in. No day is edited, so a schedule changed elsewhere does
// not block the switch, but a changed switch or device does.
void SchedulerModel::enableToggleChanged(bool value, const std::optional<SchedulerEditSnapshot>& snapshot)
{
    if (isInitialLoad || !hasInitializedSettings) {
        // The switch wrote its binding; show the stored value again.
        changed();
        return;
    }
    saveSchedules(snapshot, {}, value);
}

void SchedulerModel::requestEdit(int day, int index)
{
    if (!loadedSnapshot || day < 0 || day >= static_cast<int>(weekSchedules.size()))
        return;
    const auto& list = weekSchedules[static_cast<std::size_t>(day)];
    if (index < 0 || index >= static_cast<int>(list.size()))
        return;
    // `index` counts in the sorted list on screen. The item and the snapshot are copied, so a
    // reload while the editor is open does not alter what the edit is checked against. The fresh
    // id makes reopening the same entry a new request, since EditingInfo compares by id alone.
    editingInfo = EditingInfo {QUuid::createUuid(), day, index, list[static_cast<std::size_t>(index)], *loadedSnapshot};
    changed();
}

void SchedulerModel::requestAdd(int day)
{
    if (!loadedSnapshot || day < 0 || day >= static_cast<int>(loadedSnapshot->week.size()))
        return;
    // The empty `schedule` marks a new entry: applyEdit() then has no old time to remove, and
    // deleteEntry() does nothing.
    editingInfo = EditingInfo {QUuid::createUuid(), day, std::nullopt, std::nullopt, *loadedSnapshot};
    changed();
}

// The snapshot is taken when the question is asked, so the later deletion is checked against what
// was loaded then. If nothing is loaded it stays empty, and clearSchedules() does nothing.
void SchedulerModel::requestClearDay(int day)
{
    deletionSnapshot = loadedSnapshot;
    selectedDayForDeletion = day;
    showingClearDayAlert = true;
    changed();
}

void SchedulerModel::requestDeleteAll()
{
    // Nothing to delete, so no question is raised.
    if (!hasAnySchedule())
        return;
    deletionSnapshot = loadedSnapshot;
    showingClearAllAlert = true;
    changed();
}

bool SchedulerModel::hasAnySchedule() const
{
    return std::any_of(weekSchedules.begin(), weekSchedules.end(), [](const auto& list) { return !list.empty(); });
}

// Day 1 gives "Delete Monday Schedules"; an index outside the week gives "Delete Day Schedules".
QString SchedulerModel::clearDayTitle() const
{
    const QString day = selectedDayForDeletion >= 0 && selectedDayForDeletion < weekdays.size()
        ? weekdays[selectedDayForDeletion]
        : QStringLiteral("Day");
    return QStringLiteral("Delete ") + day + QStringLiteral(" Schedules");
}

} // namespace voltaro
