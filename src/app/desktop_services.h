#pragma once

namespace voltaro {

// Registers the desktop's real services that the platform layer cannot choose by itself: the
// executable calls it once at start, for the application and for `--simulate` alike. Tests do not,
// so they stay silent unless they install a service of their own.
void registerDesktopServices();

} // namespace voltaro
