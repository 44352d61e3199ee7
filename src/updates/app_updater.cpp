/*
 * Connects the updater to the rest of the application. start() creates it with three callbacks:
 * status comes back into the published values, notices become desktop notifications, and restart
 * questions go to the installed reason source. User actions travel the other way and are passed on
 * to the updater. configure() and setDesktopCalls() have to run before start(), because the
 * updater takes the driver, the build and the desktop calls when it is constructed.
 */
#include "updates/app_updater.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/local_notifications.h"

namespace voltaro {

AppUpdater& AppUpdater::shared()
{
    return AppContext::current().get<AppUpdater>();
}

// With this default an instance that was never configured stops at the isAvailable() test in
// start().
AppUpdater::AppUpdater()
    : updateDriver_(std::make_shared<PackageManagerUpdateDriver>())
{
}

void AppUpdater::configure(std::shared_ptr<UpdateDriver> updateDriver, QString runningBuild, QString runningVersion)
{
    updateDriver_ = std::move(updateDriver);
    runningBuild_ = std::move(runningBuild);
    runningVersion_ = std::move(runningVersion);
}

void AppUpdater::setRestartBlockReasonSource(std::function<std::optional<QString>()> source)
{
    // Looked up at each question, so unlike the other settings it may also be installed after
    // start().
    blockReasonSource_ = std::move(source);
}

void AppUpdater::start()
{
    if (driver_)
        return;
    // A build installed by the package manager never updates itself.
    if (!updateDriver_ || !updateDriver_->isAvailable())
        return;
    // driver() hands out shared ownership, so the updater can outlive this object. Once alive_ is
    // destroyed the lock fails and the callbacks no longer touch `this`.
    std::weak_ptr<bool> alive = alive_;
    UpdateHostCalls host;
    host.didChangeUpdate = [this, alive](const UpdateStatus& s) {
        if (alive.lock())
            didChangeUpdate(s);
    };
    host.notifyAboutUpdate = [this, alive](const UpdateNotice& n) {
        if (alive.lock())
            notifyAboutUpdate(n);
    };
    host.restartBlockReason = [this, alive]() -> std::optional<QString> {
        if (!alive.lock())
            return std::nullopt;
        return restartBlockReason();
    };
    // Has to be a shared_ptr, since the updater passes a weak pointer to itself to the driver.
    // driver_ is set before startUpdater() because that call can already publish status and
    // announce an installed update; code that reaches start() from there finds the updater bound.
    driver_ = std::make_shared<VoltaroUpdater>(updateDriver_, runningBuild_, std::move(host), desktop_);
    driver_->startUpdater();
}

QString AppUpdater::menuTitle() const
{
    const QString& p = phase.get();
    if (p == QLatin1String("available"))
        return QStringLiteral("Update Available…");
    if (p == QLatin1String("ready") || p == QLatin1String("countdown"))
        return QStringLiteral("Install and Restart…");
    if (p == QLatin1String("error"))
        return QStringLiteral("Retry Update");
    // Also the title while checking, downloading, restarting or just updated.
    return QStringLiteral("Check for Updates…");
}

void AppUpdater::handleNotificationResponse(const QString& identifier)
{
    if (identifier == notificationPrefix + QStringLiteral("installed")) {
        if (hasReleaseNotes.get() && driver_)
            driver_->showReleaseNotes();
        return;
    }
    // The click may arrive before the updater is bound, so it is bound first. Any identifier other
    // than the "installed" one leads to a check.
    start();
    if (driver_)
        driver_->checkForUpdates();
}

void AppUpdater::checkForUpdates()
{
    start();
    if (driver_)
        driver_->checkForUpdates();
}

void AppUpdater::showReleaseNotes()
{
    if (driver_)
        driver_->showReleaseNotes();
}

void AppUpdater::setAutomaticUpdates(bool enabled)
{
    if (driver_)
        driver_->setAutomaticUpdates(enabled);
}

void AppUpdater::didChangeUpdate(const UpdateStatus& s)
{
    // Only real changes reach the observers: the updater republishes every second while staged.
    isAvailable.setIfChanged(s.available);
    automaticallyInstalls.setIfChanged(s.automatic);
    phase.setIfChanged(s.phase);
    statusText.setIfChanged(s.status);
    hasReleaseNotes.setIfChanged(s.releaseNotes);
}

void AppUpdater::notifyAboutUpdate(const UpdateNotice& notice)
{
    // The build is what marks a notice as already shown, so a notice without one is dropped.
    if (notice.build.isEmpty())
        return;
    const QString kind = notice.installed ? QStringLiteral("installed") : QStringLiteral("available");
    // One key per kind, holding the last announced build. After "available" for build 120, a
    // second such notice for 120 is skipped, while "installed" for 120 is still shown.
    const QString defaultsKey = notifiedBuildKeyPrefix + kind;
    if (UserDefaults::standard().stringForKey(defaultsKey) == notice.build)
        return;
    // Covers the time between the permission request and the stored build: a second notice for
    // "available.120" in that window is dropped.
    const QString mark = kind + QLatin1Char('.') + notice.build;
    if (notificationRequests_.contains(mark))
        return;
    notificationRequests_.insert(mark);

    std::weak_ptr<bool> alive = alive_;
    LocalNotifications::shared().requestAuthorization(
        [this, alive, notice, kind, defaultsKey, mark](bool granted, std::optional<QString>) {
            if (!alive.lock())
                return;
            if (!granted) {
                // Nothing stored: a later announcement of the same build tries again.
                notificationRequests_.remove(mark);
                return;
            }
            NotificationContent content;
            content.defaultSound = false;
            if (notice.installed) {
                content.title = QStringLiteral("Voltaro updated to %1").arg(notice.version);
                content.body = notice.releaseNotes ? QStringLiteral("Open release notes to see what changed.")
                                                   : QStringLiteral("Voltaro is running the new version.");
            } else {
                content.title = QStringLiteral("Voltaro %1 is available").arg(notice.version);
                content.body = QStringLiteral("Open Voltaro to review the update.");
            }
            // The identifier carries no build, so a newer notice replaces a pending one of the
            // same kind.
            const QString identifier = notificationPrefix + kind;
            auto& centre = LocalNotifications::shared();
            centre.removePendingNotificationRequests({identifier});
            centre.add(NotificationRequest {identifier, content, std::nullopt},
                [this, alive, defaultsKey, mark, build = notice.build](std::optional<QString> error) {
                    if (!alive.lock())
                        return;
                    // The mark goes on success and on failure, but the build is stored only on
                    // success, so a failed notification can be tried again.
                    notificationRequests_.remove(mark);
                    if (!error)
                        UserDefaults::standard().set(defaultsKey, build);
                });
        });
}

std::optional<QString> AppUpdater::restartBlockReason() const
{
    // Calling an empty std::function throws, hence the test.
    return blockReasonSource_ ? blockReasonSource_() : std::nullopt;
}

void AppUpdater::announceVersionChange()
{
    auto& defaults = UserDefaults::standard();
    const std::optional<QString> previous = defaults.stringForKey(lastRunVersionKey);
    // A missing value also compares unequal, so a first run stores its version here and then
    // returns below. With "2.0" stored and "2.1" running, "2.1" is stored and the update
    // announced.
    if (previous != runningVersion_)
        defaults.set(lastRunVersionKey, runningVersion_);
    // A first run has nothing to compare with; the note is for a version that replaced another.
    if (!previous || previous->isEmpty() || *previous == runningVersion_ || runningVersion_.isEmpty())
        return;
    // The version fills the build field too, so the once-only test in notifyAboutUpdate() compares
    // versions for this notice.
    notifyAboutUpdate(UpdateNotice {runningVersion_, runningVersion_, true, false});
}

} // namespace voltaro
