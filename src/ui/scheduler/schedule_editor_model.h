#pragma once

#include "ui/scheduler/scheduler_model.h"

#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace voltaro {

// The schedule entry editor's state: target time, the two levels and the two switches, the level
// rule, the same-time check against the stored week and the hand-over to the host. It stores
// nothing itself. One per presentation; widget-free.
class ScheduleEditorModel {
public:
    struct Inputs {
        int dayIndex = 0;
        int taskIndex = -1;
        std::optional<QString> existingScheduleContent;
        std::optional<int> existingScheduleBaseLevel;
        std::optional<int> existingScheduleTopupLevel;
        std::optional<bool> existingForcePDMode1;
        std::optional<bool> existingOnlyOneTime;
        std::function<void(const ScheduleItem&, bool applyToAllDays)> onSave;
        std::function<void()> onDelete; // only for an existing entry
    };

    // `close` dismisses the editor; `selectedIndex` names the dongle's record for the check.
    ScheduleEditorModel(
        Inputs inputs, std::function<void()> close, std::function<int()> selectedIndex = schedulerDeviceIndex);

    int selectedHour = 0;
    int selectedMinute = 0;
    bool isTimePickerExpanded = false;
    int baseLevel = 50;
    int topupLevel = 90;
    bool setForEntireWeek = false;
    bool onlyOneTime = false;
    bool forcePDMode1 = false;
    bool showingDeleteAlert = false;
    bool showingConflictAlert = false;
    QString conflictMessage;

    bool isEditing() const { return inputs_.existingScheduleContent.has_value(); }
    bool levelsValid() const { return baseLevel < topupLevel; }
    QString title() const;
    QString subtitle() const;
    QString emoji() const;
    const Inputs& inputs() const { return inputs_; }

    // A stored text form to (hour, minute): "Target: 07:05", "07:30 Base 50%", "7:05 PM" in the
    // user's locale or "HH:mm". A time outside 00:00-23:59 reads as unreadable.
    static std::optional<std::pair<int, int>> extractTimeComponents(const QString& content);

    // Save: level rule, same-time check, then the host's save and close.
    void saveSchedule();
    bool hasConflict(int day, int hour, int minute, bool exemptOldTime) const;
    ScheduleItem builtItem() const;
    void requestDelete() { showingDeleteAlert = true; }
    void confirmDelete();
    void cancel();

private:
    Inputs inputs_;
    std::function<void()> close_;
    std::function<int()> selectedIndex_;
};

} // namespace voltaro
