#pragma once

#include <functional>
#include <optional>

namespace voltaro {

// What the battery slider does with pointer, wheel and key input, free of widgets: the press
// rule, dragging with the thumb where it was grabbed, snapping to the step, eight scroll points
// per step, and the order of the callbacks the slider's owner sees. The value lives with the
// owner and is read and written through `value` and `setValue`.
class ChargeLimitSliderInput {
public:
    std::function<float()> value;
    std::function<void(float)> setValue;
    // True when an edit starts, false when it ends.
    std::function<void(bool)> onEditingChanged;
    std::function<void()> onValueChanged;
    std::function<void()> onEditingCancelled;

    float minimum = 0;
    float maximum = 100;
    float step = 1; // 0 or less: no snapping
    bool isContinuous = true;
    double trackHeight = 0;
    double thumbWidthFactor = 0.285;

    // Where the thumb's centre stands, 0...1 of the track (not clamped for values out of range).
    double fraction() const;
    bool isDragging() const { return grabOffset_.has_value(); }

    // A pointer press at x of a track `width` wide; true when it starts a drag.
    bool press(double x, double width);
    void move(double x, double width);
    void release(double x, double width);
    // The drag was taken away (lost grab, Escape, the slider went away).
    void cancel();
    // A scroll of `delta` points; positive raises the value.
    void scroll(double delta);
    // One step up (+1) or down (-1).
    void stepBy(float direction);
    // An edit to `target` (snapped) in one go, reported like a step: Home, End, Page Up, Page Down.
    void jumpTo(float target);

    float snapped(float raw) const;

private:
    void write(float v);
    std::optional<double> grabOffset_;
    std::optional<double> pointerFraction_;
    double wheelRemainder_ = 0;
};

} // namespace voltaro
