#pragma once

#include "platform/runtime/date.h"
#include "platform/runtime/published.h"
#include "updates/update_driver.h"
#include "updates/update_records.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

class Timer;

// What the updater calls in the application. An unset function is skipped; without
// restartBlockReason the application is taken as still starting and never restarted.
struct UpdateHostCalls {
    std::function<void(const UpdateStatus&)> didChangeUpdate;
    std::function<void(const UpdateNotice&)> notifyAboutUpdate;
    std::function<std::optional<QString>()> restartBlockReason;
};

// What the updater asks of the desktop.
struct UpdateDesktopCalls {
    std::function<bool()> isApplicationActive;
    std::function<void()> activateApplication;
    std::function<void(const QUrl&)> openUrl;
    // A modal alert with one "Done" button.
    std::function<void(const QString& message, const QString& informativeText)> showAlert;
};

// The small floating restart panel, as the window that draws it needs it.
struct RestartPanel {
    bool visible = false;
    bool key = false; // raised as the key window (the application was activated for it)
    QString title = QStringLiteral("Voltaro Update");
    QString message {};
    QString buttonTitle = QStringLiteral("Install and Restart");
    bool buttonEnabled = true;
    bool operator==(const RestartPanel&) const = default;
};

// Drives the update driver for the application: turns its callbacks into named phases with a status
// line, reports every change, announces updates, remembers the update being installed across the
// restart, shows release notes, and holds a prepared restart back behind a 30-second countdown
// while the application is busy. Main thread only.
class VoltaroUpdater final : public UpdateDriverDelegate, public std::enable_shared_from_this<VoltaroUpdater> {
public:
    static constexpr double tickInterval = 1.0;
    static constexpr double countdownSeconds = 30.0;
    static constexpr double clockJumpThreshold = 4.0;
    static constexpr double snoozeSeconds = 3600.0;

    VoltaroUpdater(std::shared_ptr<UpdateDriver> driver, QString runningBuild, UpdateHostCalls host,
        UpdateDesktopCalls desktop = {});
    ~VoltaroUpdater() override;

    // Messages from the application.
    void startUpdater();
    void setAutomaticUpdates(bool enabled);
    void checkForUpdates();
    void showReleaseNotes();
    // The application is about to quit.
    void appWillTerminate();

    // The restart panel's buttons and its close button.
    void restartNow();
    void restartLater();
    void panelWillClose() { restartLater(); }

    // One evaluation of a staged restart, as the 1-second tick runs it.
    void evaluateRestart(Date now, double uptime);

    Published<RestartPanel> panel {RestartPanel {}};

    bool started() const { return started_; }
    QString phase() const { return phase_.value_or(QStringLiteral("idle")); }
    std::optional<QString> status() const { return status_; }
    bool isInstallStaged() const { return static_cast<bool>(pendingInstall_); }
    bool hasRestartTimer() const { return restartTimer_ != nullptr; }
    std::optional<UpdateRecord> installedUpdate() const { return installedUpdate_; }

    // UpdateDriverDelegate
    void updateFound(const UpdateItem& item) override;
    void willDownloadUpdate(const UpdateItem& item) override;
    void didDownloadUpdate() override;
    bool willInstallOnQuit(const UpdateItem& item, InstallContinuation installNow) override;
    bool shouldPostponeRelaunch(const UpdateItem& item, InstallContinuation relaunch) override;
    void willInstallUpdate(const UpdateItem& item) override;
    void didFinishUpdateCycle(std::optional<UpdateCycleError> error) override;
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    bool shouldShowScheduledUpdate(const UpdateItem& item, bool immediateFocus) override;
    void automaticDownloadsChanged() override;

private:
    void setPhase(const QString& phase, std::optional<QString> status);
    void publishStatus();
    void notifyUpdate(const UpdateRecord& record, bool installed);
    void recordUpdate(const UpdateItem& item, bool attempting);
    void restoreInstallationStatus();
    std::optional<QString> restartBlockReason() const;
    void stageUpdate(const UpdateItem& item, InstallContinuation continuation, bool userRequested);
    void showReadyStatus(const std::optional<QString>& reason, bool snoozed);
    void clearRestart();
    void showRestartPanel(bool activate);
    void hidePanel();
    void updatePanel(const std::function<void(RestartPanel&)>& change);

    std::shared_ptr<UpdateDriver> driver_;
    QString runningBuild_;
    UpdateHostCalls host_;
    UpdateDesktopCalls desktop_;

    bool controllerCreated_ = false;
    bool started_ = false;
    bool manualCheck_ = false;
    std::optional<QString> phase_;
    std::optional<QString> status_;
    std::optional<UpdateItem> update_;
    std::optional<UpdateRecord> installedUpdate_;
    InstallContinuation pendingInstall_;
    bool userRequestedInstall_ = false;
    std::shared_ptr<Timer> restartTimer_;
    std::optional<Date> snoozedUntil_;
    std::optional<Date> lastTick_;
    double restartDeadline_ = 0;
};

} // namespace voltaro
