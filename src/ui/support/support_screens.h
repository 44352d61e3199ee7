#pragma once

namespace voltaro {

class ScreenshotSink;

// The support form as the settings screen's "support" cover.
void registerSupportScreens();
void renderSupportScreenshots(ScreenshotSink& sink);

} // namespace voltaro
