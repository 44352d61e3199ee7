#pragma once

namespace voltaro {

class ScreenshotSink;

// Registers the control screen's popup layer, its swipe wrapper, notices, summary rows and the
// temperature and voltage popups with ControlParts. Idempotent.
void registerControlPopups();

// The popups and notices in fixed states, for `make screenshots`.
void renderControlPopupScreenshots(ScreenshotSink& sink);

} // namespace voltaro
