#pragma once

#include "ui/scheduler/schedule_editor_model.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSlider;

namespace voltaro {

class CustomTimePickerWheel;
class ToggleCard;

// The sheet that edits one schedule entry: time wheels, the two level sliders, "Apply to All
// Days" and "Only One Time", and Cancel / Save / Delete Schedule. It opens on the target time;
// Return saves (except on the time and its wheels), Escape cancels.
class ScheduleEditorView : public QWidget {
    Q_OBJECT
public:
    // `close` dismisses the sheet that holds the editor.
    ScheduleEditorView(ScheduleEditorModel::Inputs inputs, std::function<void()> close, QWidget* parent = nullptr);

    ScheduleEditorModel& model() { return *model_; }
    QSlider* baseSlider() const { return base_; }
    QSlider* topupSlider() const { return topup_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }
    CustomTimePickerWheel* wheels() const { return wheels_; }
    QWidget* warning() const { return warning_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void save();

    std::unique_ptr<ScheduleEditorModel> model_;
    CustomTimePickerWheel* wheels_ = nullptr;
    QSlider* base_ = nullptr;
    QSlider* topup_ = nullptr;
    QLabel* baseValue_ = nullptr;
    QLabel* topupValue_ = nullptr;
    QWidget* warning_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
    ToggleCard* week_ = nullptr;
    ToggleCard* once_ = nullptr;
    bool shownOnce_ = false;
};

} // namespace voltaro
