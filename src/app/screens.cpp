#include "app/screens.h"

#include "ui/control/control_screen.h"
#include "ui/control/control_screenshots.h"
#include "ui/firmware/firmware_screens.h"
#include "ui/history/history_screens.h"
#include "ui/kit/screenshot_sink.h"

namespace voltaro {

// One line per screen folder: its registration function, declared in that folder.
void registerScreens()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerControlScreen();
    registerFirmwareScreens();
    registerHistoryScreens();
}

// One line per screen folder: its screenshot function, declared in that folder.
void renderScreenScreenshots(ScreenshotSink& sink)
{
    renderControlScreenScreenshots(sink);
    renderFirmwareScreenshots(sink);
    renderHistoryScreenshots(sink);
}

} // namespace voltaro
