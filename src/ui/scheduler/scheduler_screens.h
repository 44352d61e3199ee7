#pragma once

namespace voltaro {

class ScreenshotSink;

// The scheduler tab.
void registerSchedulerScreens();
void renderSchedulerScreenshots(ScreenshotSink& sink);

} // namespace voltaro
