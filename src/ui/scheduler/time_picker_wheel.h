#pragma once

#include <QListWidget>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace voltaro {

// One column of values: a click selects a row, Up/Down move the selection by one, and the selected
// row is brought to the centre whenever the value changes. Scrolling alone never selects.
class ScrollingWheelPicker : public QListWidget {
    Q_OBJECT
public:
    ScrollingWheelPicker(QList<int> values, std::function<int()> get, std::function<void(int)> set,
        std::function<QString(int)> formatter, int itemHeight, QWidget* parent = nullptr);
    // The bound value changed (by a click, a key or the host): highlight and centre it.
    void sync(bool animated = true);
    int selectedValue() const { return get_(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(int value);
    QList<int> values_;
    std::function<int()> get_;
    std::function<void(int)> set_;
    int itemHeight_;
};

// The editor's time of day: a compact row with the time that opens into two columns (hours
// 00-23, minutes 00-59) and "Set Time", which closes it again. Hour, minute and the open flag
// belong to the host.
class CustomTimePickerWheel : public QWidget {
    Q_OBJECT
public:
    CustomTimePickerWheel(std::function<int()> hour, std::function<void(int)> setHour, std::function<int()> minute,
        std::function<void(int)> setMinute, std::function<bool()> expanded, std::function<void(bool)> setExpanded,
        QWidget* parent = nullptr);
    static QString timeText(int hour, int minute);
    // Redraws from the host's values.
    void refresh();
    bool isExpanded() const { return expanded_(); }
    ScrollingWheelPicker* hourColumn() const { return hours_; }
    ScrollingWheelPicker* minuteColumn() const { return minutes_; }
    QPushButton* compactRow() const { return compact_; }
    QPushButton* setTimeButton() const { return setTime_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<int()> hour_;
    std::function<void(int)> setHour_;
    std::function<int()> minute_;
    std::function<void(int)> setMinute_;
    std::function<bool()> expanded_;
    std::function<void(bool)> setExpanded_;
    QPushButton* compact_;
    QWidget* panel_;
    QLabel* panelTime_;
    ScrollingWheelPicker* hours_ = nullptr;
    ScrollingWheelPicker* minutes_ = nullptr;
    QPushButton* setTime_;
};

} // namespace voltaro
