#include "app/screens.h"

#include "ui/control/control_screen.h"
#include "ui/control/control_screenshots.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/scanner/scanner_screen.h"

namespace voltaro {

// One line per screen folder: its registration function, declared in that folder.
void registerScreens()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerControlScreen();
    registerScannerScreen();
}

// One line per screen folder: its screenshot function, declared in that folder.
void renderScreenScreenshots(ScreenshotSink& sink)
{
    renderControlScreenScreenshots(sink);
    renderScannerScreenshots(sink);
}

} // namespace voltaro
