#include "app/screens.h"

#include "ui/kit/screenshot_sink.h"
#include "ui/limiter/limiter_screens.h"
#include "ui/scheduler/scheduler_screens.h"

namespace voltaro {

// One line per screen folder: its registration function, declared in that folder.
void registerScreens()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerLimiterScreens();
    registerSchedulerScreens();
}

// One line per screen folder: its screenshot function, declared in that folder.
void renderScreenScreenshots(ScreenshotSink& sink)
{
    renderLimiterScreenshots(sink);
    renderSchedulerScreenshots(sink);
}

} // namespace voltaro
