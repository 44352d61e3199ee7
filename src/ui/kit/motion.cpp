/*
 * Keeps one shared reduced-motion flag, which is false when the desktop states no preference.
 */
#include "ui/kit/motion.h"

namespace voltaro {

Motion& Motion::shared()
{
    static Motion motion;
    return motion;
}

void Motion::setDesktopReduced(std::optional<bool> reduce)
{
    reduced.setIfChanged(reduce.value_or(false));
}

} // namespace voltaro
