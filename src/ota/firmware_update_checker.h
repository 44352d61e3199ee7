#pragma once

#include "ota/oad_info.h"
#include "ota/ota_server.h"
#include "platform/runtime/date.h"
#include "platform/runtime/task.h"

#include <QChar>
#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace voltaro {

class UserDefaults;

// Learns each dongle's firmware from its "OK+OADI:" replies, asks the update server at most every
// 12 hours per dongle whether a newer image exists, keeps the badge current and tells the user once
// per release. Also the store the firmware update screen reads, the look for a dongle left in
// update mode, the clean-up after an update and the result reports. On the main thread.
class FirmwareUpdateChecker {
public:
    static constexpr double kCheckEvery = 43200;
    static constexpr double kMacRetryEvery = 600;
    static inline const QString kPrefix = QStringLiteral("firmware_update.");
    static inline const QString kNotificationId = QStringLiteral("voltaro.firmware.update");
    static inline const QString kNotificationCategory = QStringLiteral("VOLTARO_FIRMWARE_UPDATE");
    static constexpr int kMaxPendingReports = 20;

    struct Known {
        QString mac;
        OadInfo info;
        Date seenAt;
        std::optional<QUuid> peripheralId;
        std::optional<QString> name;
    };

    // A dongle found advertising update mode.
    struct Interrupted {
        QUuid peripheralId;
        std::optional<QChar> product;
        std::optional<QString> mac;
        int knownVersion = 0;
        std::optional<QString> name;
        // This computer knows the dongle (its identifier, or the address it had before it
        // restarted into update mode): only then is it offered without the user choosing it.
        bool known = false;
    };

    FirmwareUpdateChecker() = default;
    ~FirmwareUpdateChecker();
    static FirmwareUpdateChecker& shared();

    // Each received OADI reply of the connected dongle; returns at once.
    void noteOadiReply(
        const QString& reply, const std::optional<QUuid>& peripheralId, const std::optional<QString>& name);
    Task<void> handleOadi(QString reply, OadInfo info, QUuid peripheralId, std::optional<QString> name);
    Task<std::optional<QString>> resolveMac(QUuid peripheralId, bool force);
    Task<std::optional<OtaServer::Release>> check(QString mac, OadInfo info, bool notify);
    std::optional<Known> loadKnown() const;
    std::optional<OtaServer::Release> storedRelease(const QString& mac) const;
    std::optional<int> pendingVersion() const;
    void refreshBadge();

    // When the application becomes active: at most once a minute, a short look for a dongle left
    // in update mode, and the update screen for it.
    void lookForInterruptedUpdate();
    Task<std::optional<Interrupted>> findInterruptedUpdate(double timeout);
    Task<std::optional<OtaServer::Release>> recoveryRelease(Interrupted interrupted);
    void clearRelease(const QString& mac);
    Task<bool> postNotification(OtaServer::Release release);
    Task<void> sendPendingReports();
    // True when sent (or not sendable), false when queued for later.
    Task<bool> report(QString mac, QString product, int from, std::optional<OtaServer::Release> release, bool succeeded,
        std::optional<QString> error);

    QStringList pendingReports() const;
    // Unit-of-work bookkeeping, for tests: reply handlings still running.
    std::size_t runningCount() const { return running_.size(); }

private:
    UserDefaults& defaults() const;
    QString key(const QString& name) const { return kPrefix + name; }
    void startDetached(Task<void> task);
    Task<void> lookAndOpen();
    OtaServer::Query checkQuery(QChar product, int firmwareVersion, const QString& mac) const;

    QSet<QUuid> inFlight_;
    Date lastInterruptedLook_ = Date::distantPast();
    std::map<std::uint64_t, Task<void>> running_;
    std::uint64_t nextWork_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The short version, with the build number in parentheses when there is one: "2.4.1 (187)".
QString appVersionString();

} // namespace voltaro
