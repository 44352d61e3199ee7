#pragma once

#include "platform/runtime/published.h"

#include <optional>

namespace voltaro {

// The version of a release waiting for the last known dongle; the settings row and the tab bar
// show a dot while it is present. Written on the main queue by the update checker.
class FirmwareUpdateBadge {
public:
    static FirmwareUpdateBadge& shared();
    Published<std::optional<int>> pendingVersion;
};

// Opens the firmware update screen: at once, or (automatically) only when it finds something to
// offer. Registered by the screen; none registered, the request is only logged.
class FirmwareUpdatePresenter {
public:
    virtual ~FirmwareUpdatePresenter() = default;
    virtual void showFirmwareUpdate(bool automatically) = 0;
};

} // namespace voltaro
