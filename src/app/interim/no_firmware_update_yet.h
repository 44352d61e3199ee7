#pragma once

#include "engine/services/firmware_update_flag.h"

namespace voltaro {

// Interim, until the firmware update engine is built: no update ever holds the dongle.
class NoFirmwareUpdateYet : public FirmwareUpdateFlag {
public:
    bool firmwareUpdateInProgress() override { return false; }
};

} // namespace voltaro
