#pragma once

#include "common/previously_connected_device.h"
#include "ota/firmware_update_checker.h"
#include "ota/firmware_update_hand_over.h"
#include "ota/oad_info.h"
#include "ota/ota_server.h"
#include "ota/voltaro_dfu_updater.h"
#include "platform/runtime/task.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// What a dongle answered when the screen read it directly.
struct FirmwareDeviceState {
    bool inUpdateMode = false;
    std::optional<OadInfo> info; // none in update mode
    std::optional<QString> name;
    std::optional<QChar> product; // the letter a dongle in update mode advertises, when known
};

// Everything the firmware update screen asks of the rest of the application: the update checker
// and its records, the application's link and engine, the hand-over of the dongle, the update
// procedure and the system's URL opener. The application's implementation is
// AppFirmwareUpdateServices; tests give fakes, so every end of a check and of a run runs in
// virtual time.
class FirmwareUpdateServices {
public:
    virtual ~FirmwareUpdateServices() = default;

    // The application's link and engine.
    virtual std::optional<QUuid> connectedPeripheralId() const = 0;
    // The last connected dongle of the first settings record.
    virtual std::optional<QUuid> lastConnectedDeviceId() const = 0;
    // The running engine's firmware version of this connection; none without an engine.
    virtual std::optional<int> firmwareVersionThisConnection() const = 0;
    virtual void sendMessage(const QString& command, const QString& origin) = 0;
    virtual std::vector<PreviouslyConnectedDevice> previouslyConnectedDevices() const = 0;

    // The update checker.
    virtual Task<std::optional<FirmwareUpdateChecker::Interrupted>> findInterruptedUpdate(double timeout) = 0;
    virtual Task<std::optional<OtaServer::Release>> recoveryRelease(FirmwareUpdateChecker::Interrupted found) = 0;
    virtual std::optional<FirmwareUpdateChecker::Known> loadKnown() const = 0;
    virtual Task<std::optional<QString>> resolveMac(QUuid peripheralId, bool force) = 0;
    virtual Task<std::optional<OtaServer::Release>> check(QString mac, OadInfo info, bool notify) = 0;
    virtual std::optional<OtaServer::Release> storedRelease(const QString& mac) const = 0;
    virtual void clearRelease(const QString& mac) = 0;
    virtual Task<bool> reportResult(QString mac, QString product, int from, std::optional<OtaServer::Release> release,
        bool ok, std::optional<QString> error)
        = 0;

    // The hand-over: the dongle is taken from the application (engine stopped, link dropped, the
    // session and the system kept awake) until restoreAppConnection(), which does nothing when
    // the dongle was not taken.
    virtual Task<void> releaseAppConnection() = 0;
    virtual void restoreAppConnection(std::optional<QUuid> peripheralId) = 0;
    virtual bool appConnectionReleased() const = 0;

    // The update procedure, over a transport of its own made for each call.
    virtual Task<FirmwareDeviceState> readDeviceState(QString peripheralId, VoltaroDfuUpdater::Timing timing) = 0;
    virtual Task<QByteArray> download(OtaServer::Release release) = 0;
    virtual Task<VoltaroDfuUpdater::Outcome> update(QString peripheralId, QByteArray image,
        VoltaroDfuUpdater::Timing timing, VoltaroDfuUpdater::Log log, VoltaroDfuUpdater::Progress progress)
        = 0;

    virtual void openUrl(const QUrl& url) = 0;
};

// The services on the running application: the shared checker, the Bluetooth manager, the
// connection service and its engine, the hand-over and the firmware engine's own transport.
class AppFirmwareUpdateServices : public FirmwareUpdateServices {
public:
    AppFirmwareUpdateServices();
    ~AppFirmwareUpdateServices() override;

    std::optional<QUuid> connectedPeripheralId() const override;
    std::optional<QUuid> lastConnectedDeviceId() const override;
    std::optional<int> firmwareVersionThisConnection() const override;
    void sendMessage(const QString& command, const QString& origin) override;
    std::vector<PreviouslyConnectedDevice> previouslyConnectedDevices() const override;

    Task<std::optional<FirmwareUpdateChecker::Interrupted>> findInterruptedUpdate(double timeout) override;
    Task<std::optional<OtaServer::Release>> recoveryRelease(FirmwareUpdateChecker::Interrupted found) override;
    std::optional<FirmwareUpdateChecker::Known> loadKnown() const override;
    Task<std::optional<QString>> resolveMac(QUuid peripheralId, bool force) override;
    Task<std::optional<OtaServer::Release>> check(QString mac, OadInfo info, bool notify) override;
    std::optional<OtaServer::Release> storedRelease(const QString& mac) const override;
    void clearRelease(const QString& mac) override;
    Task<bool> reportResult(QString mac, QString product, int from, std::optional<OtaServer::Release> release, bool ok,
        std::optional<QString> error) override;

    Task<void> releaseAppConnection() override;
    void restoreAppConnection(std::optional<QUuid> peripheralId) override;
    bool appConnectionReleased() const override;

    Task<FirmwareDeviceState> readDeviceState(QString peripheralId, VoltaroDfuUpdater::Timing timing) override;
    Task<QByteArray> download(OtaServer::Release release) override;
    Task<VoltaroDfuUpdater::Outcome> update(QString peripheralId, QByteArray image, VoltaroDfuUpdater::Timing timing,
        VoltaroDfuUpdater::Log log, VoltaroDfuUpdater::Progress progress) override;

    void openUrl(const QUrl& url) override;

private:
    // The newest hand-over; dropping it gives the dongle back.
    std::unique_ptr<FirmwareUpdateHold> hold_;
};

} // namespace voltaro
