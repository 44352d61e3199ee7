#pragma once

#include "ui/control/sound_alarm/sound_alarm_popup_model.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QAbstractButton;

namespace voltaro {

class PopupButton;
class PopupSectionBox;
class ToggleCard;

// The sound alarm settings: the alarm switch of the selected dongle, its target, the ringtone
// list (a choice plays a preview) and the test alarm.
class SoundAlarmSettingsPopup : public QWidget {
    Q_OBJECT
public:
    SoundAlarmSettingsPopup(std::function<void()> close, QWidget* parent = nullptr);

    SoundAlarmPopupModel& model() { return model_; }
    ToggleCard* alarmSwitch() const { return switch_; }
    const std::vector<QAbstractButton*>& ringtoneRows() const { return rows_; }
    PopupButton* testButton() const { return test_; }
    bool detailsShown() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    SoundAlarmPopupModel model_;
    std::function<void()> close_;
    ToggleCard* switch_;
    PopupSectionBox* target_;
    QLabel* targetLine_;
    PopupSectionBox* ringtones_;
    std::vector<QAbstractButton*> rows_;
    PopupButton* test_;
    Subscription ringtone_;
    Subscription testing_;
    Subscription enabled_;
};

} // namespace voltaro
