#pragma once

#include "engine/services/firmware_slot_report_sink.h"

namespace voltaro {

// Interim, until the firmware update checker is built: firmware-slot reports are dropped.
class NoFirmwareUpdateCheckerYet : public FirmwareSlotReportSink {
public:
    void noteOadiReply(const QString&, const std::optional<QUuid>&, const std::optional<QString>&) override { }
};

} // namespace voltaro
