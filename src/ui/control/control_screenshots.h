#pragma once

namespace voltaro {

class ScreenshotSink;

// The control screen in portrait and landscape windows, for `make screenshots`.
void renderControlScreenScreenshots(ScreenshotSink& sink);

} // namespace voltaro
