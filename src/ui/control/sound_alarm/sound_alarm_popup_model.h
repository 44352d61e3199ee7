#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/runtime/published.h"

#include <QString>
#include <utility>
#include <vector>

namespace voltaro {

// The sound alarm settings popup: the per-dongle alarm switch, the ringtone (with a preview) and
// the test alarm. Volume and duration have no control here; they are loaded, used and written back.
class SoundAlarmPopupModel {
public:
    static constexpr double kDefaultVolume = 0.8;
    static constexpr double kDefaultDuration = 10.0;
    static constexpr double kMaxDuration = 600.0;

    // (identifier, title), in the order the list shows them.
    static const std::vector<std::pair<QString, QString>>& availableRingtones();

    SoundAlarmPopupModel() = default;
    ~SoundAlarmPopupModel();
    SoundAlarmPopupModel(const SoundAlarmPopupModel&) = delete;
    SoundAlarmPopupModel& operator=(const SoundAlarmPopupModel&) = delete;

    // Reads the stores; writes nothing.
    void loadAlarmSettings();
    // The user flipped the switch: stored in the selected record (nothing without one).
    void setAlarmEnabled(bool enabled);
    void selectRingtone(const QString& identifier);
    void startTestSound();
    // "Current target: N%".
    QString targetLine() const;

    Published<QString> selectedRingtone {QStringLiteral("Default")};
    Published<bool> alarmEnabled {true};
    Published<bool> isTestingSound {false};
    double volume = kDefaultVolume;
    double duration = kDefaultDuration;

private:
    void saveAlarmSettings();
    WorkItem testReset_;
};

} // namespace voltaro
