#pragma once

namespace voltaro {

class ScreenshotSink;

// The power popup of the control screen ("showPowerPopup"), and the settings tab as the answer to
// the popup's "Open Settings".
void registerHistoryScreens();

// The charge history sheet and the power popup.
void renderHistoryScreenshots(ScreenshotSink& sink);

} // namespace voltaro
