#pragma once

namespace voltaro {

// `voltaro --headless`: the application on the real backends (BlueZ, the kernel's power supplies,
// logind, the notification service) without a window. It finds the dongle that powers this
// computer, verifies it, keeps the limit and prints a status line a minute, until Ctrl-C or a
// termination request, which stop it cleanly and save the settings.
class HeadlessRunner {
public:
    // Runs until stopped; returns the exit code.
    static int run();
};

} // namespace voltaro
