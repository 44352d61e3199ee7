#pragma once

#include "ota/firmware_update_checker.h"
#include "ota/oad_info.h"
#include "ota/ota_server.h"
#include "ota/voltaro_dfu_updater.h"
#include "platform/runtime/published.h"
#include "platform/runtime/task.h"

#include <QChar>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace voltaro {

class FirmwareUpdateServices;
class Error;

// The firmware update screen's model: the check of the dongle (is a release waiting, is the dongle
// stuck in update mode, can it take an update at all) and the update run, both coroutine tasks on
// the main queue, writing the published fields the screen draws. One model per opening; owned by
// shared_ptr, and kept alive by its running task until that ends.
class FirmwareUpdateViewModel : public std::enable_shared_from_this<FirmwareUpdateViewModel> {
public:
    enum class Look { idle, busy, moving, done, failed };

    struct Action {
        QString label;
        std::function<void()> run;
        bool operator==(const Action& other) const { return label == other.label; }
    };

    struct PendingRelease {
        QString mac;
        int current = 0;
        OtaServer::Release release;
        QString address;
        QChar product;
    };

    static constexpr double kUpdateModeScan = 2.5;
    static constexpr int kFirstLayoutVersion = 12;
    static constexpr int kFreshPolls = 30;
    static constexpr double kFreshPollInterval = 0.1;
    static constexpr double kFreshTolerance = 1.0;
    static const VoltaroDfuUpdater::Timing kTiming;
    // The maker's web site, where the owner-upgrade offer lives.
    static inline const QString kOwnerUpgradeHost = QStringLiteral("voltaro.app");

    static std::shared_ptr<FirmwareUpdateViewModel> create(std::shared_ptr<FirmwareUpdateServices> services);
    ~FirmwareUpdateViewModel();
    FirmwareUpdateViewModel(const FirmwareUpdateViewModel&) = delete;
    FirmwareUpdateViewModel& operator=(const FirmwareUpdateViewModel&) = delete;

    Published<Look> look {Look::idle};
    Published<QString> status;
    Published<QString> deviceLine;
    Published<std::optional<QString>> notes;
    Published<std::optional<QString>> hint;
    Published<std::optional<QString>> details;
    Published<std::optional<double>> progress;
    Published<std::optional<Action>> action;
    Published<std::optional<QChar>> product;
    Published<bool> showingOwnerUpgrade {false};
    Published<bool> updating {false};
    Published<bool> confirmingUpdate {false};
    Published<bool> confirmingLeave {false};

    std::function<void()> onClose = [] {};
    bool openedAutomatically = false;
    std::function<void()> onWantsToBeSeen = [] {};
    const std::optional<PendingRelease>& pendingRelease() const { return pendingRelease_; }

    // True from an accepted run until it ends, for the whole process.
    static bool updateRunning();

    void startCheck();
    void reset();
    bool silentClose(const QString& reason);
    void showRelease(const QString& mac, int current, const std::optional<OtaServer::Release>& release,
        const QString& address, QChar product);
    void startUpdate(const QString& mac, int current, const OtaServer::Release& release, const QString& address);
    // The "Stop update" of the leave dialog, and any other stop of what runs now.
    void cancelTask();
    // A check or run of this model has not ended yet.
    bool taskRunning() const;
    // The screen goes away: gives back a dongle that a check took and left taken (a dongle in
    // update mode offered a release), unless a run is under way; the run gives it back itself.
    void screenClosed();

    void applyStage(VoltaroDfuUpdater::Stage stage, int done, int total);
    void showFailure(const QString& message, const std::optional<QString>& detail);

    // The owner-upgrade offer's product letter for a remembered dongle's service identifier.
    static std::optional<QChar> productForService(
        const std::optional<QString>& serviceUuid, const QString& name, bool hasPowerDeliveryCapability);
    static std::optional<QUrl> ownerUpgradeUrl(std::optional<QChar> product);

private:
    explicit FirmwareUpdateViewModel(std::shared_ptr<FirmwareUpdateServices> services);

    struct CheckContext {
        std::shared_ptr<bool> cancelled;
        bool isCancelled() const { return *cancelled; }
    };

    std::uint64_t keepTask(Task<void> task);
    void startTask(Task<void> task, std::shared_ptr<bool> cancelled);
    Task<void> check(std::shared_ptr<FirmwareUpdateViewModel> self, std::optional<QUuid> dongle, CheckContext ctx);
    Task<void> recoverInterrupted(FirmwareUpdateChecker::Interrupted found, CheckContext ctx);
    Task<void> checkKnownDongle(QUuid peripheralId, CheckContext ctx);
    Task<std::optional<FirmwareUpdateChecker::Known>> freshKnown(QUuid peripheralId);
    Task<void> directRead(QUuid peripheralId, CheckContext ctx);
    Task<void> lookForRelease(QString mac, OadInfo info, QString address, CheckContext ctx);
    void showOwnerUpgrade(const QUuid& peripheralId, std::optional<QChar> letter, const std::optional<QString>& name,
        const std::optional<QString>& mac);
    void errorEnd(const QUuid& peripheralId, const Error& error, const CheckContext& ctx);
    void askToBeSeen();
    void setNotes(const QString& releaseNotes);
    Action makeAction(const QString& label, std::function<void(FirmwareUpdateViewModel&)> run);

    Task<void> run(std::weak_ptr<FirmwareUpdateViewModel> weak, QString mac, int current, OtaServer::Release release,
        QString address, std::optional<QUuid> peripheralId);
    Task<void> report(std::shared_ptr<FirmwareUpdateViewModel> self, QString mac, QString productText, int from,
        OtaServer::Release release, bool ok, std::optional<QString> error);
    void reportProgress(VoltaroDfuUpdater::Stage stage, int done, int total, int attempt);

    std::shared_ptr<FirmwareUpdateServices> services_;
    std::optional<PendingRelease> pendingRelease_;
    // Every task of this model that has not ended: a replaced check goes on to its end (giving the
    // dongle back on the way), and a run's result report outlives the run.
    std::map<std::uint64_t, Task<void>> tasks_;
    std::uint64_t current_ = 0; // the newest check or run
    std::shared_ptr<bool> taskCancelled_;
    std::uint64_t taskSerial_ = 0;
    bool runInProgress_ = false;
    std::uint64_t runSerial_ = 0;
    // The check left the dongle taken for an offer to a dongle in update mode.
    std::optional<QUuid> heldFor_;
    bool runAcceptedNotBegun_ = false;
    // Progress reports of the current run.
    std::optional<VoltaroDfuUpdater::Stage> lastStage_;
    int lastTenth_ = -1;
};

} // namespace voltaro
