/*
 * Converts between slider values and track positions and moves values by a step, keeping no state.
 */
#include "ui/settings/slider_math.h"

#include <algorithm>
#include <cmath>

namespace voltaro::SliderMath {

double fillFraction(double value, double lower, double upper)
{
    return upper - lower > 0 ? (value - lower) / (upper - lower) : 0;
}

double valueAt(double x, double width, double lower, double upper, double step)
{
    double p = width > 0 ? x / width : 0;
    if (!(p >= 0)) // negative or not a number
        p = 0;
    p = std::min(p, 1.0);
    const double raw = lower + (upper - lower) * p;
    // The grid counts from zero, not from lower, so a snap can leave the range: with 10 to 33 and
    // step 5, a press at the right end gives raw 33, snaps to 35 and is limited back to 33.
    const double snapped = step > 0 ? std::round(raw / step) * step : raw;
    const double result = snapped <= lower ? lower : snapped;
    return std::min(result, upper);
}

bool canDecrement(double value, double lower, double step)
{
    return value - step >= lower;
}

bool canIncrement(double value, double upper, double step)
{
    return value + step <= upper;
}

double decremented(double value, double lower, double step)
{
    return std::max(lower, value - step);
}

double incremented(double value, double upper, double step)
{
    return std::min(upper, value + step);
}

} // namespace voltaro::SliderMath
