#pragma once

namespace voltaro {

// Whether a firmware update holds the dongle right now; the desktop output control writes nothing
// while it does. Registered in the AppContext by the composition root.
class FirmwareUpdateFlag {
public:
    virtual ~FirmwareUpdateFlag() = default;
    virtual bool firmwareUpdateInProgress() = 0;
};

} // namespace voltaro
