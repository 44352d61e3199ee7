/*
 * Plays the firmware screen's services for tests: a test fills the public fields, the view model
 * calls the overrides, and the test reads back the counters and lists they leave behind.
 * Asynchronous answers come after a sleep on the runtime's clock, so advancing virtual time
 * decides how far a flow has got. Most results are read from the fields after the sleep, which
 * lets a test change an answer while a call is waiting. Releasing and restoring the application's
 * link share one flag, so a restore counts only after a release.
 */
#pragma once

#include "ota/oad_error.h"
#include "platform/runtime/task_ops.h"
#include "ui/firmware/firmware_update_services.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace voltaro::test {

// The firmware screen's services in virtual time: each answer comes after a short wait, and every
// wait ends at once when the task is cancelled, as the real operations do.
class FakeFirmwareServices : public FirmwareUpdateServices {
public:
    using Known = FirmwareUpdateChecker::Known;
    using Interrupted = FirmwareUpdateChecker::Interrupted;
    using Release = OtaServer::Release;

    // The application's link.
    std::optional<QUuid> connected;
    std::optional<QUuid> lastConnected;
    std::optional<int> engineVersion;
    QStringList sent; // "command|origin"
    // Runs inside sendMessage, after the command is recorded. It may replace known, because
    // loadKnown reads that field afresh on every call.
    std::function<void()> onSend; // the dongle's answer to a command (writes a record)
    std::vector<PreviouslyConnectedDevice> remembered;

    // The checker.
    std::optional<Interrupted> interrupted;
    std::optional<Release> recovery;
    std::optional<Known> known;
    std::optional<QString> mac = QStringLiteral("C4:7F:51:00:12:34");
    // The default is a success that holds no release, which the screen shows as up to date; a
    // server failure has to be set as an error.
    Result<std::optional<Release>> checkResult = std::optional<Release> {};
    double checkSeconds = 0.3;
    int checks = 0;
    std::optional<Release> stored;
    QStringList cleared;
    QStringList reports; // "ok|error"

    // The hand-over.
    int releases = 0;
    std::vector<std::optional<QUuid>> restores;
    bool released = false;

    // The procedure.
    Result<FirmwareDeviceState> deviceState = Error(ErrorKind::Unavailable, QStringLiteral("no dongle"));
    int reads = 0;
    Result<QByteArray> image = QByteArray(1024, 'x');
    int blocks = 100;
    int blocksPerTenth = 10;
    Result<VoltaroDfuUpdater::Outcome> outcome = VoltaroDfuUpdater::Outcome {40, QLatin1Char('P'), 1};
    std::optional<QString> updatedAddress;
    QList<QUrl> opened;

    std::optional<QUuid> connectedPeripheralId() const override { return connected; }
    std::optional<QUuid> lastConnectedDeviceId() const override { return lastConnected; }
    std::optional<int> firmwareVersionThisConnection() const override { return engineVersion; }
    void sendMessage(const QString& command, const QString& origin) override
    {
        sent.append(command + QLatin1Char('|') + origin);
        if (onSend)
            onSend();
    }
    std::vector<PreviouslyConnectedDevice> previouslyConnectedDevices() const override { return remembered; }

    Task<std::optional<Interrupted>> findInterruptedUpdate(double timeout) override
    {
        (void)co_await sleep(interrupted ? 0.5 : timeout);
        co_return interrupted;
    }
    Task<std::optional<Release>> recoveryRelease(Interrupted) override
    {
        (void)co_await sleep(0.3);
        co_return recovery;
    }
    std::optional<Known> loadKnown() const override { return known; }
    Task<std::optional<QString>> resolveMac(QUuid, bool) override
    {
        (void)co_await sleep(0.1);
        co_return mac;
    }
    Task<std::optional<Release>> check(QString, OadInfo, bool notify) override
    {
        // Counted before the wait, so a check cancelled during it is counted too.
        ++checks;
        // Stays true once a call has asked for the notification, so one assertion at the end
        // covers all the checks before it.
        notifyAsked = notifyAsked || notify;
        auto slept = co_await sleep(checkSeconds);
        if (!slept.ok())
            co_return slept.error();
        co_return checkResult;
    }
    bool notifyAsked = false;
    std::optional<Release> storedRelease(const QString&) const override { return stored; }
    void clearRelease(const QString& address) override
    {
        cleared.append(address);
        stored.reset();
    }
    Task<bool> reportResult(
        QString, QString, int, std::optional<Release>, bool ok, std::optional<QString> error) override
    {
        (void)co_await sleep(0.1);
        reports.append((ok ? QStringLiteral("ok|") : QStringLiteral("failed|")) + error.value_or(QString()));
        co_return true;
    }

    Task<void> releaseAppConnection() override
    {
        // Count and flag are set before the wait: a hand-over cancelled within its half second
        // still counts as released and still has to be restored.
        ++releases;
        released = true;
        (void)co_await sleep(0.5);
        co_return {};
    }
    void restoreAppConnection(std::optional<QUuid> peripheralId) override
    {
        if (!released)
            return; // outside an update nothing happens
        released = false;
        restores.push_back(peripheralId);
    }
    bool appConnectionReleased() const override { return released; }

    Task<FirmwareDeviceState> readDeviceState(QString, VoltaroDfuUpdater::Timing) override
    {
        ++reads;
        auto slept = co_await sleep(1.0);
        if (!slept.ok())
            co_return slept.error();
        co_return deviceState;
    }
    Task<QByteArray> download(Release) override
    {
        auto slept = co_await sleep(1.0);
        if (!slept.ok())
            co_return slept.error();
        co_return image;
    }
    Task<VoltaroDfuUpdater::Outcome> update(QString peripheralId, QByteArray, VoltaroDfuUpdater::Timing,
        VoltaroDfuUpdater::Log log, VoltaroDfuUpdater::Progress progress) override
    {
        using Stage = VoltaroDfuUpdater::Stage;
        updatedAddress = peripheralId;
        log(QStringLiteral("connecting to ") + peripheralId);
        for (Stage stage : {Stage::connecting, Stage::checking, Stage::enteringUpdateMode}) {
            progress(stage, 0, 0, 1);
            auto slept = co_await sleep(0.5);
            if (!slept.ok())
                co_return slept.error();
        }
        // Both ends are reported: 100 blocks in steps of 10 give eleven reports, 0 to 100, over
        // 5.5 s. The step must be above zero or the loop does not end.
        for (int done = 0; done <= blocks; done += blocksPerTenth) {
            progress(Stage::transferring, done, blocks, 1);
            auto slept = co_await sleep(0.5);
            if (!slept.ok())
                co_return slept.error();
        }
        // A failing outcome appears only after the full transfer, 7 s in with the default fields
        // (1.5 s of preparation and 5.5 s of blocks). Success takes one second more.
        if (!outcome.ok())
            co_return outcome.error();
        for (Stage stage : {Stage::restarting, Stage::verifying}) {
            progress(stage, 0, 0, 1);
            auto slept = co_await sleep(0.5);
            if (!slept.ok())
                co_return slept.error();
        }
        progress(Stage::done, 0, 0, 1); // and returns in the same turn, as the procedure does
        co_return outcome;
    }

    void openUrl(const QUrl& url) override { opened.append(url); }
};

} // namespace voltaro::test
