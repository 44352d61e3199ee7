#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace voltaro {

// The firmware update checker, as the reply observer hands it a bare firmware-slot report.
// Registered in the AppContext by the firmware update checker.
class FirmwareSlotReportSink {
public:
    virtual ~FirmwareSlotReportSink() = default;
    virtual void noteOadiReply(
        const QString& text, const std::optional<QUuid>& peripheralId, const std::optional<QString>& name)
        = 0;
};

} // namespace voltaro
