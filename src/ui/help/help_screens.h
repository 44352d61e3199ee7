#pragma once

namespace voltaro {

class PresentationHost;
class ScreenshotSink;

// The Help tab, the control screen's facts and product cards, the fleet introduction over the
// main window.
void registerHelpScreens();
void renderHelpScreenshots(ScreenshotSink& sink);

} // namespace voltaro
