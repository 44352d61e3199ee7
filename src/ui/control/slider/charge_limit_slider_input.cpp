/*
 * Turns presses, drags, scrolls and key edits into snapped values for the owner. grabOffset_ marks
 * a running drag: press sets it, move needs it, release and cancel clear it, and scroll and jumpTo
 * do nothing while it is set. pointerFraction_ lets the thumb follow the pointer smoothly while
 * the value goes in steps.
 */
#include "ui/control/slider/charge_limit_slider_input.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

constexpr double kScrollPointsPerStep = 8;

} // namespace

double ChargeLimitSliderInput::fraction() const
{
    if (pointerFraction_)
        return *pointerFraction_;
    if (!(maximum > minimum))
        return 0;
    return static_cast<double>((value() - minimum) / (maximum - minimum));
}

float ChargeLimitSliderInput::snapped(float raw) const
{
    if (raw <= minimum)
        return minimum;
    if (raw >= maximum)
        return maximum;
    // Steps count from zero, not from minimum, and the clamp catches a step rounded past the end:
    // step 30, maximum 80, raw 76 rounds to 90 and gives 80.
    if (step > 0)
        return std::clamp(std::round(raw / step) * step, minimum, maximum);
    return raw;
}

void ChargeLimitSliderInput::write(float v)
{
    if (setValue)
        setValue(v);
}

bool ChargeLimitSliderInput::press(double x, double width)
{
    if (width <= 0)
        return false;
    // On a 360 by 225 track at 80 of 100 the thumb's centre is at 288 and its half width about 32.
    // A press at 300 keeps an offset of 12 and the value stays 80; one at 322 is 34 away, so the
    // thumb jumps there and the value becomes 89.
    const double d = x - fraction() * width;
    if (std::abs(d) <= trackHeight * thumbWidthFactor * 0.5)
        grabOffset_ = d; // on the thumb: it stays where it was grabbed
    else if (std::abs(d) <= 0.1 * width)
        grabOffset_ = 0; // beside it: it jumps under the pointer
    else
        return false;
    wheelRemainder_ = 0;
    if (onEditingChanged)
        onEditingChanged(true);
    move(x, width);
    return true;
}

void ChargeLimitSliderInput::move(double x, double width)
{
    if (!grabOffset_ || width <= 0)
        return;
    const double f = std::clamp((x - *grabOffset_) / width, 0.0, 1.0);
    const float v = snapped(static_cast<float>((maximum - minimum) * f + minimum));
    pointerFraction_ = f;
    if (v != value()) {
        write(v);
        if (isContinuous && onValueChanged)
            onValueChanged();
    }
}

void ChargeLimitSliderInput::release(double x, double width)
{
    if (!grabOffset_)
        return;
    // The last position must be applied first, since move does nothing once grabOffset_ is
    // cleared. Both fields are cleared before the callbacks, which therefore see isDragging() as
    // false.
    move(x, width);
    grabOffset_.reset();
    pointerFraction_.reset();
    if (onEditingChanged)
        onEditingChanged(false);
    if (onValueChanged)
        onValueChanged();
}

void ChargeLimitSliderInput::cancel()
{
    if (!grabOffset_)
        return;
    grabOffset_.reset();
    pointerFraction_.reset();
    if (onEditingCancelled)
        onEditingCancelled();
}

void ChargeLimitSliderInput::scroll(double delta)
{
    if (grabOffset_)
        return;
    wheelRemainder_ += delta;
    // Truncation works alike in both directions: 20 points give 2 steps and leave 4 for the next
    // scroll, -20 give -2 and leave -4.
    const double steps = std::trunc(wheelRemainder_ / kScrollPointsPerStep);
    if (steps == 0)
        return;
    wheelRemainder_ -= kScrollPointsPerStep * steps;
    const float v = snapped(static_cast<float>(steps) * std::max(1.0f, step) + value());
    if (v == value())
        return;
    write(v);
    if (isContinuous && onValueChanged)
        onValueChanged();
}

void ChargeLimitSliderInput::stepBy(float direction)
{
    jumpTo(direction * std::max(1.0f, step) + value());
}

void ChargeLimitSliderInput::jumpTo(float target)
{
    if (grabOffset_)
        return;
    const float v = snapped(target);
    if (v == value())
        return;
    if (onEditingChanged)
        onEditingChanged(true);
    write(v);
    if (onEditingChanged)
        onEditingChanged(false);
    if (onValueChanged)
        onValueChanged();
}

} // namespace voltaro
