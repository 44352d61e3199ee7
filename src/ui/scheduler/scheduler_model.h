#pragma once

#include "common/schedule_time_struct.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace voltaro {

using WeekSchedule = std::vector<std::vector<ScheduleTimeStruct>>;

// One entry of a day list as the scheduler screens show it.
struct ScheduleItem {
    QString id;
    QString content;
    int baseLevel = 0;
    int topupLevel = 0;
    bool forcePDMode1 = false;
    bool onlyOneTime = false;

    static ScheduleItem make(int hour, int minute, int baseLevel, int topupLevel, bool forcePDMode1, bool onlyOneTime);
    // From a stored entry: the time text comes from its hour and minute, not its stored text.
    static ScheduleItem from(const ScheduleTimeStruct& stored);
    static QString makeId(const QString& content, int baseLevel, int topupLevel, bool forcePDMode1, bool onlyOneTime);
    bool operator==(const ScheduleItem& other) const
    {
        return content == other.content && baseLevel == other.baseLevel && topupLevel == other.topupLevel
            && forcePDMode1 == other.forcePDMode1 && onlyOneTime == other.onlyOneTime;
    }
};

// What the screen loaded for the selected dongle; every change is checked against it.
struct SchedulerEditSnapshot {
    int profile = 0;
    std::optional<QUuid> device;
    bool enabled = false;
    WeekSchedule week;
    bool operator==(const SchedulerEditSnapshot&) const = default;
    // The stored record has not moved on over profile, device, switch and the listed days.
    bool matches(const std::optional<SchedulerEditSnapshot>& current, const std::vector<int>& days) const;
};

// The request that opens the entry editor.
struct EditingInfo {
    QUuid id;
    int day = 0;
    std::optional<int> taskIndex;
    std::optional<ScheduleItem> schedule;
    SchedulerEditSnapshot snapshot;
    bool operator==(const EditingInfo& other) const { return id == other.id; }
};

// "Target: 07:05" and the older forms back to (hour, minute); no range check.
std::optional<std::pair<int, int>> timeComponents(const QString& text);
// "%02d:%02d" of the parsed time, "00:00" when it does not parse.
QString shownTime(const QString& content);
QString targetContent(int hour, int minute);
bool isEarlier(const ScheduleItem& a, const ScheduleItem& b);

inline const QStringList weekdays = {QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"),
    QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday")};
inline const QStringList weekdayEmoji = {QStringLiteral("\u2600\uFE0F"), QStringLiteral("\U0001F319"),
    QStringLiteral("\U0001F525"), QStringLiteral("\U0001F33F"), QStringLiteral("\u26A1\uFE0F"),
    QStringLiteral("\U0001F389"), QStringLiteral("\U0001F31F")};

QString levelBatteryIcon(int level);
// Palette colour names: "red", "orange", "yellow", "green", "blue", "gray".
QString baseLevelColor(int level);
QString topupLevelColor(int level);

// The selected dongle: the running engine's device index, 0 without one.
int schedulerDeviceIndex();

// The scheduler tab's state and every read and write of the stored week schedule. Widget-free;
// main thread only.
class SchedulerModel : public std::enable_shared_from_this<SchedulerModel> {
public:
    static inline const QString changedMessage = QStringLiteral("Schedules changed. Reopen the editor to try again.");
    static constexpr double initialLoadWindow = 0.3;

    static std::shared_ptr<SchedulerModel> create(std::function<int()> selectedIndex = schedulerDeviceIndex);

    bool isSchedulerEnabled = false;
    // The user's manual change of the limit has paused the schedule (until its pause ends).
    bool isSchedulePaused = false;
    std::vector<std::vector<ScheduleItem>> weekSchedules = std::vector<std::vector<ScheduleItem>>(7);
    std::optional<EditingInfo> editingInfo;
    std::optional<SchedulerEditSnapshot> loadedSnapshot;
    std::optional<SchedulerEditSnapshot> deletionSnapshot;
    std::optional<QString> scheduleChangesMessage;
    bool showingClearAllAlert = false;
    bool showingClearDayAlert = false;
    int selectedDayForDeletion = 0;
    bool isInitialLoad = true;
    bool hasInitializedSettings = false;
    bool isLoading = true;

    Published<std::uint64_t> revision {0};
    void changed();

    // Each showing of the screen; the 0.3 s window keeps the switch still while the first load settles.
    void onAppear();
    std::optional<SchedulerEditSnapshot> currentSnapshot() const;
    void loadData();
    void saveSchedules(const std::optional<SchedulerEditSnapshot>& snapshot,
        const std::map<int, std::vector<ScheduleTimeStruct>>& editedDays, std::optional<bool> enabled);
    void applyEdit(const ScheduleItem& item, bool applyToAllDays, const EditingInfo& editing);
    void deleteEntry(const EditingInfo& editing);
    void clearSchedules(int day, bool allDays);
    void enableToggleChanged(bool value, const std::optional<SchedulerEditSnapshot>& snapshot);

    // The day list's requests.
    void requestEdit(int day, int index);
    void requestAdd(int day);
    void requestClearDay(int day);
    void requestDeleteAll();
    bool hasAnySchedule() const;
    // What the enable switch's line says of the schedule now.
    QString enableSubtitle() const;
    QString clearDayTitle() const;

private:
    explicit SchedulerModel(std::function<int()> selectedIndex);
    bool pausedNow() const;
    std::function<int()> selectedIndex_;
    std::vector<ObserverToken> tokens_;
    WorkItem initialLoadEnd_;
};

} // namespace voltaro
