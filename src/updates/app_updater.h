#pragma once

#include "platform/runtime/published.h"
#include "updates/update_driver.h"
#include "updates/update_records.h"
#include "updates/voltaro_updater.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

// The application's side of self-updating: binds the updater when this build can update itself,
// mirrors its state for the settings block and the tray menu, titles the update action, turns the
// updater's announcements into desktop notifications and answers clicks on them. A build whose
// updates come from the package manager keeps the initial state (not available, "idle"), so
// nothing of it is shown. Shared instance per AppContext; main thread only.
class AppUpdater {
public:
    static AppUpdater& shared();

    AppUpdater();
    // The update driver this build uses (the composition root installs the package manager's)
    // and the running build and version.
    void configure(std::shared_ptr<UpdateDriver> updateDriver, QString runningBuild, QString runningVersion);
    // Why the application must not restart now (none: safe). Unset: nothing holds it back.
    void setRestartBlockReasonSource(std::function<std::optional<QString>()> source);
    void setDesktopCalls(UpdateDesktopCalls calls) { desktop_ = std::move(calls); }

    // Binds the updater once; does nothing when bound or when this build cannot update itself.
    void start();
    // The update action's title for the current phase.
    QString menuTitle() const;
    // A click on an update notification.
    void handleNotificationResponse(const QString& identifier);
    // Forwarded messages; skipped without an updater.
    void checkForUpdates();
    void showReleaseNotes();
    void setAutomaticUpdates(bool enabled);

    // Calls from the updater.
    void didChangeUpdate(const UpdateStatus& status);
    void notifyAboutUpdate(const UpdateNotice& notice);
    std::optional<QString> restartBlockReason() const;

    // Start-up: when the version the previous run stored differs from this one, announces once
    // that the application was updated (the package manager installed it), then stores this one.
    void announceVersionChange();

    const std::shared_ptr<VoltaroUpdater>& driver() const { return driver_; }
    const QSet<QString>& notificationRequests() const { return notificationRequests_; }

    Published<bool> isAvailable {false};
    Published<bool> automaticallyInstalls {false};
    Published<QString> phase {QStringLiteral("idle")};
    Published<std::optional<QString>> statusText {std::nullopt};
    Published<bool> hasReleaseNotes {false};

    static inline const QString notificationPrefix = QStringLiteral("voltaro.mac.app-update.");
    static inline const QString notifiedBuildKeyPrefix = QStringLiteral("VoltaroAppUpdateNotification.");
    static inline const QString lastRunVersionKey = QStringLiteral("VoltaroLastRunVersion");

private:
    std::shared_ptr<UpdateDriver> updateDriver_;
    QString runningBuild_;
    QString runningVersion_;
    std::function<std::optional<QString>()> blockReasonSource_;
    UpdateDesktopCalls desktop_;
    std::shared_ptr<VoltaroUpdater> driver_;
    QSet<QString> notificationRequests_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~AppUpdater() { *alive_ = false; }
};

} // namespace voltaro
