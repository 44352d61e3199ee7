#include "app/screens.h"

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
    registerScannerScreen();
}

// One line per screen folder: its screenshot function, declared in that folder.
void renderScreenScreenshots(ScreenshotSink& sink)
{
    renderScannerScreenshots(sink);
}

} // namespace voltaro
