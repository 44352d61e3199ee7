#pragma once

namespace voltaro::SliderMath {

// The settings slider's arithmetic: a value in [lower, upper] moved by whole steps with the
// buttons, or set from a press on the track that snaps to the step grid.

// Where the fill ends, as a fraction of the track: 0 when the range is empty; not limited.
double fillFraction(double value, double lower, double upper);
// The value for a press at `x` on a track `width` wide.
double valueAt(double x, double width, double lower, double upper, double step);
bool canDecrement(double value, double lower, double step);
bool canIncrement(double value, double upper, double step);
double decremented(double value, double lower, double step);
double incremented(double value, double upper, double step);

} // namespace voltaro::SliderMath
