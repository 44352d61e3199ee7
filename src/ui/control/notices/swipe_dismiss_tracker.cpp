/*
 * Holds the state of one drag as plain numbers, with no widget: move starts and updates it,
 * release decides between return and dismissal, and dismiss sets a final state that nothing here
 * leaves.
 */
#include "ui/control/notices/swipe_dismiss_tracker.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

double SwipeDismissTracker::opacity() const
{
    if (dismissing_)
        return 0.0;
    // At 50 px this gives 1 - 0.25 = 0.75; from 80 px on, the cap holds it at 0.6.
    return 1.0 - std::min(0.4, std::abs(translation_) / 200.0);
}

bool SwipeDismissTracker::move(double dx, double dy)
{
    if (dismissing_)
        return false;
    if (!dragging_ && std::hypot(dx, dy) < minimumDistance)
        return false;
    dragging_ = true;
    translation_ = dx;
    return true;
}

bool SwipeDismissTracker::release(double dx)
{
    if (dismissing_ || !dragging_)
        return false;
    dragging_ = false;
    if (std::abs(dx) > dismissDistance)
        return dismiss(dx);
    translation_ = 0.0;
    return false;
}

bool SwipeDismissTracker::dismiss(double direction)
{
    if (dismissing_)
        return false;
    dragging_ = false;
    dismissing_ = true;
    translation_ = direction >= 0 ? flyOutDistance : -flyOutDistance;
    return true;
}

} // namespace voltaro
