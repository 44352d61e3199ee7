#pragma once

#include <memory>

namespace voltaro {

class FirmwareUpdatePresentation;
class FirmwareUpdateServices;
class ScreenshotSink;

// The presentation on the application's main window (a sheet over it) and the desktop's
// notifications, with the application's services unless others are given.
std::shared_ptr<FirmwareUpdatePresentation> makeFirmwareUpdatePresentation(
    std::shared_ptr<FirmwareUpdateServices> services = nullptr);

// Registers the firmware update screen as the application's way to open it (the settings row,
// the menu's "firmware" destination, the update notification and the update-mode look).
void registerFirmwareScreens();

// The screen in each of its stages.
void renderFirmwareScreenshots(ScreenshotSink& sink);

} // namespace voltaro
