#pragma once

#include <QColor>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>

namespace voltaro {

class IconButton;

// The settings cards' slider: a minus button, a drawn track with a knob, and a plus button. The
// value lives with the caller; the buttons move it by one step, a press or drag on the track sets
// it on the step grid. Arrow keys step, Home and End go to the ends.
class SettingsSlider : public QWidget {
    Q_OBJECT
public:
    SettingsSlider(std::function<double()> get, std::function<void(double)> set, double lower, double upper,
        double step, bool isDisabled, QWidget* parent = nullptr);

    // The bound value changed elsewhere.
    void refresh();
    void setDisabledState(bool disabled);
    IconButton* decrementButton() const { return minus_; }
    IconButton* incrementButton() const { return plus_; }
    QRect trackRect() const;
    // What a screen reader reads and sets.
    double value() const { return get_(); }
    double minimum() const { return lower_; }
    double maximum() const { return upper_; }
    double stepSize() const { return step_; }
    void setValue(double value) { write(std::clamp(value, lower_, upper_)); }
    // The value as a person reads it ("5 minutes"), for a screen reader; the number without it.
    void setValueText(std::function<QString(double)> text);
    // What a reader's value counts: the slider's value divided by `per` (seconds read as minutes
    // when `per` is 60), so the number it says is the one the value text names.
    void setReaderUnit(double per) { readerPer_ = per > 0 ? per : 1.0; }
    double readerUnit() const { return readerPer_; }
    QString valueText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setFromTrack(double x);
    void write(double value);

    std::function<double()> get_;
    std::function<void(double)> set_;
    std::function<QString(double)> valueText_;
    double readerPer_ = 1.0;
    double lower_;
    double upper_;
    double step_;
    bool disabled_;
    IconButton* minus_;
    IconButton* plus_;
    bool dragging_ = false;
    struct Look {
        double value;
        bool disabled;
        QColor fill;
        QColor rail;
        bool operator==(const Look&) const = default;
    };
    std::optional<Look> shown_;
};

} // namespace voltaro
