#pragma once

#include "ui/logs/log_file_sharing.h"

namespace voltaro {

class ScreenshotSink;

// The log files screen as the settings screen's "logs" cover.
void registerLogsScreens();
void renderLogsScreenshots(ScreenshotSink& sink);
// Sharing on this desktop: the file manager over D-Bus, the default applications.
LogSharingServices desktopLogSharingServices();

} // namespace voltaro
