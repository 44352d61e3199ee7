#pragma once

namespace voltaro {

class ScreenshotSink;

// The hardware limiter tab and the control screen's connected-device popup.
void registerLimiterScreens();
void renderLimiterScreenshots(ScreenshotSink& sink);

} // namespace voltaro
