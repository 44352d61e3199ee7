#pragma once

namespace voltaro {

class ScreenshotSink;

// Registers every built screen with the tabs (and the control screen's cards and popups with it).
// Idempotent; called before the first window is built.
void registerScreens();

// Shows every screen's fixed states to `sink`, for `make screenshots`.
void renderScreenScreenshots(ScreenshotSink& sink);

} // namespace voltaro
