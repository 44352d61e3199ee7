#pragma once

namespace voltaro {

class ScreenshotSink;

// Hands the main view the fleet banner, the pairing sheet and the dashboard sheet.
void registerFleetScreens();
void renderFleetScreenshots(ScreenshotSink& sink);

} // namespace voltaro
