#pragma once

namespace voltaro {

class ScreenshotSink;

// Registers the control screen's cards and popups of this folder with ControlParts.
void registerControlCards();
// Renders each card and popup standalone in representative states.
void renderControlCardsScreenshots(ScreenshotSink& sink);

} // namespace voltaro
