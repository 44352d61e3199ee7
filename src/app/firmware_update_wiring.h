#pragma once

#include "engine/services/firmware_slot_report_sink.h"
#include "engine/services/firmware_update_flag.h"
#include "ota/firmware_update_hand_over.h"
#include "ota/ota_server.h"

namespace voltaro {

// The control engine's firmware-slot reports go to the firmware update checker.
class FirmwareCheckerSlotReports : public FirmwareSlotReportSink {
public:
    void noteOadiReply(
        const QString& text, const std::optional<QUuid>& peripheralId, const std::optional<QString>& name) override;
};

// The engine's desktop output control asks the process-wide update flag before it writes.
class FirmwareUpdateStateFlag : public FirmwareUpdateFlag {
public:
    bool firmwareUpdateInProgress() override;
};

// The update server of a simulated world, answering inside the process: it knows of no firmware
// newer than the simulated dongles run, takes result reports, and has no image to download. A
// simulation's made-up dongle is never reported to the real server.
class SimulatedUpdateServer : public OtaServerStandIn {
public:
    Task<QByteArray> answer(QString url, std::optional<QByteArray> body) override;
};

// The hand-over around an update, on the application's link and the connection service: the service
// stops for the update and starts again after it, and while the update flag is set it, like every
// part that would touch the dongle, holds back.
class AppUpdateHandOverServices : public UpdateHandOverServices {
public:
    // `sleepInhibitor` holds the system's sleep off (a logind "sleep" lock in production).
    explicit AppUpdateHandOverServices(std::shared_ptr<IdleInhibitor> sleepInhibitor);

    void stopOrchestration() override;
    void startOrchestration() override;
    bool appLinkConnected() const override;
    void cancelAppLink(const QString& reason) override;
    bool controlEngineRunning() const override;
    bool isManualConnectionPending() const override;
    bool connectManually(const QUuid& peripheralId) override;
    std::unique_ptr<ActivityToken> keepAwake(const QString& reason) override;

private:
    std::shared_ptr<IdleInhibitor> sleepInhibitor_;
};

} // namespace voltaro
