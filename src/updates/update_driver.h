#pragma once

#include "platform/runtime/result.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

// One update as the driver describes it.
struct UpdateItem {
    QString build; // machine version, compared with the running build
    QString displayVersion; // shown to the user
    QUrl releaseNotesURL {};
    QUrl fullReleaseNotesURL {};
    QString itemDescription {};
    QString descriptionFormat {}; // "plain-text" or "html"
    bool critical = false;
    bool informationOnly = false;
};

// How an update cycle ended with an error: the driver's numeric code and its domain.
struct UpdateCycleError {
    int code = 0;
    QString domain {};
};

// Installs the prepared update and relaunches the application.
using InstallContinuation = std::function<void()>;

// What the driver reports while it works; all calls on the main thread.
class UpdateDriverDelegate {
public:
    virtual ~UpdateDriverDelegate() = default;
    virtual void updateFound(const UpdateItem& item) = 0;
    virtual void willDownloadUpdate(const UpdateItem& item) = 0;
    virtual void didDownloadUpdate() = 0;
    // The update installs when the application quits; `installNow` installs and relaunches at
    // once. Answering true takes the continuation over.
    virtual bool willInstallOnQuit(const UpdateItem& item, InstallContinuation installNow) = 0;
    // May the relaunch after installing wait until `relaunch` is run? False relaunches at once.
    virtual bool shouldPostponeRelaunch(const UpdateItem& item, InstallContinuation relaunch) = 0;
    virtual void willInstallUpdate(const UpdateItem& item) = 0;
    virtual void didFinishUpdateCycle(std::optional<UpdateCycleError> error) = 0;
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    // Should the driver's own interface show an update a scheduled check found?
    virtual bool shouldShowScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
    virtual void automaticDownloadsChanged() = 0;
};

// The machinery that finds, downloads and installs new versions of the application.
class UpdateDriver {
public:
    virtual ~UpdateDriver() = default;
    // Whether this build can update itself at all.
    virtual bool isAvailable() const = 0;
    virtual void setDelegate(std::weak_ptr<UpdateDriverDelegate> delegate) = 0;
    virtual Result<void> startUpdater() = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    // Reports a change through the delegate's automaticDownloadsChanged().
    virtual void setAutomaticallyDownloadsUpdates(bool enabled) = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool sessionInProgress() const = 0;
    // A check the user asked for; the driver shows what it finds in its own interface.
    virtual void checkForUpdates() = 0;
};

// The driver of a Linux build: new versions come from the distribution's package manager, so
// nothing is checked, downloaded or run here.
class PackageManagerUpdateDriver final : public UpdateDriver {
public:
    bool isAvailable() const override { return false; }
    void setDelegate(std::weak_ptr<UpdateDriverDelegate>) override { }
    Result<void> startUpdater() override
    {
        return Error(ErrorKind::Unavailable, QStringLiteral("updates come from the package manager"));
    }
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override { }
    bool canCheckForUpdates() const override { return false; }
    bool sessionInProgress() const override { return false; }
    void checkForUpdates() override { }
};

} // namespace voltaro
