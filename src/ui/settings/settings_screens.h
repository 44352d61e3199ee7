#pragma once

namespace voltaro {

class ScreenshotSink;

// The settings tab's screen.
void registerSettingsScreens();
void renderSettingsScreenshots(ScreenshotSink& sink);

} // namespace voltaro
