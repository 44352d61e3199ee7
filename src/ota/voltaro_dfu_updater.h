#pragma once

#include "ota/oad_info.h"
#include "ota/ota_transport.h"
#include "platform/runtime/date.h"
#include "platform/runtime/task.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

// Runs the over-the-air update of one dongle through an OtaTransport: reads its state over the
// command channel, restarts it into update mode, answers its block requests one by one, retries a
// stalled or lost transfer, and confirms the new firmware after the restart. Every link an
// operation opens is closed by it on every path. Cancel the running task to stop it.
class VoltaroDfuUpdater {
public:
    struct Timing {
        double connect = 15.0;
        double reply = 5.0;
        double block = 5.0;
        double restart = 25.0;
        double reconnectPause = 0.7;
        int transferAttempts = 3;
        double settle = 8.0;
    };

    enum class Stage { connecting, checking, enteringUpdateMode, transferring, restarting, verifying, done };
    static std::optional<Stage> stageFromRaw(int raw);

    struct DeviceState {
        bool inUpdateMode = false;
        std::optional<OadInfo> info;
        std::optional<QString> name;
    };

    struct Outcome {
        int version = 0; // the firmware version the dongle reports after the update
        QChar product; // the image's product letter
        int attempts = 0; // the transfer attempt that succeeded
    };

    using Log = std::function<void(const QString&)>;
    using Progress = std::function<void(Stage, int done, int total, int attempt)>;

    VoltaroDfuUpdater(std::shared_ptr<OtaTransport> transport, Timing timing, Log log);

    Task<DeviceState> readDeviceState(QString peripheralId, std::optional<QString> pin);
    // `image` has passed checkFirmwareImage.
    Task<Outcome> update(QString peripheralId, QByteArray image, std::optional<QString> pin, Progress progress);

    Task<void> openCommandChannel(std::shared_ptr<OtaConnection> connection, std::optional<QString> pin);
    Task<QString> sendCommand(QString command, std::shared_ptr<OtaConnection> connection);
    Task<std::shared_ptr<OtaConnection>> reconnect(QString peripheralId, bool updateMode);
    // One transfer attempt on a link in update mode; ends when the dongle restarted after the last block.
    Task<void> transfer(std::shared_ptr<OtaConnection> connection, QByteArray image, int attempt, Progress progress);

    static bool isUpdateModeLayout(const OtaConnection& connection);
    const Timing& timing() const { return timing_; }

private:
    Task<Outcome> transferAndVerify(QString peripheralId, std::shared_ptr<OtaConnection> connection, QByteArray image,
        std::optional<QString> pin, Progress progress);
    Task<Outcome> verify(
        QString peripheralId, QByteArray image, std::optional<QString> pin, int attempt, int total, Progress progress);
    void log(const QString& line) const;

    std::shared_ptr<OtaTransport> transport_;
    Timing timing_;
    Log log_;
    double connectedAt_; // uptime of the latest connect of update() or reconnect()
};

} // namespace voltaro
