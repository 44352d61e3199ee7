#pragma once

#include "platform/runtime/published.h"
#include "ui/limiter/power_setting_sheet_model.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QDoubleSpinBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace voltaro {

class UnifiedButton;

// The exact hours-and-minutes picker of the retry time. The desktop form of the two wheels is a
// pair of spin boxes that also take typed values (hours 0-1000, minutes 0-59).
class RetryTimePickerSheet : public QWidget {
    Q_OBJECT
public:
    RetryTimePickerSheet(long long hours, long long minutes, std::function<void(long long, long long)> onSet,
        std::function<void()> dismiss, QWidget* parent = nullptr);
    QString timeText() const;
    QSpinBox* hoursBox() const { return hours_; }
    QSpinBox* minutesBox() const { return minutes_; }

private:
    void refresh();
    QSpinBox* hours_;
    QSpinBox* minutes_;
    QLabel* time_;
};

// The modal sheet that edits one numeric limiter setting: a value card, a slider (plus a typed
// field, the desktop's precise input) with the hold-to-extend range, and Set Value / Cancel.
class PowerSettingSheet : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString message;
        std::optional<QString> secondaryActionTitle;
    };
    PowerSettingSheet(Texts texts, PowerSettingSheetModel::Config config, std::function<void()> onCommit,
        std::function<void()> onSecondaryAction, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~PowerSettingSheet() override;

    PowerSettingSheetModel& model() { return *model_; }
    QSlider* slider() const { return slider_; }
    QDoubleSpinBox* typedValue() const { return typed_; }
    QString valueLabel() const;
    UnifiedButton* commitButton() const { return commit_; }
    UnifiedButton* secondaryButton() const { return secondary_; }

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void openTimePicker();

    std::shared_ptr<PowerSettingSheetModel> model_;
    Subscription subscription_;
    QColor iconColor_;
    QLabel* value_ = nullptr;
    QLabel* extended_ = nullptr;
    QLabel* hold_ = nullptr;
    QLabel* minText_ = nullptr;
    QLabel* maxText_ = nullptr;
    QSlider* slider_ = nullptr;
    QDoubleSpinBox* typed_ = nullptr;
    QWidget* valueCard_ = nullptr;
    UnifiedButton* commit_ = nullptr;
    UnifiedButton* secondary_ = nullptr;
    bool updating_ = false;
};

} // namespace voltaro
