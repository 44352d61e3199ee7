/*
 * Follows an update from discovery to restart. Driver reports become a phase and a status text,
 * which go to the host through publishStatus(). A prepared installation is kept as a continuation
 * in pendingInstall_, and a repeating timer runs evaluateRestart(), which shows it as ready or
 * counts down until restartNow() runs it. A record in the user defaults outlives the restart and
 * lets the next start report the result. The object must be owned by a shared_ptr, since the
 * driver and the timer get weak pointers to it.
 */
#include "updates/voltaro_updater.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/timer.h"
#include "platform/storage/user_defaults.h"

#include <cmath>

namespace voltaro {

namespace {

const QString kIdle = QStringLiteral("idle");
const QString kRestarting = QStringLiteral("restarting");
const QString kUpdated = QStringLiteral("updated");

} // namespace

VoltaroUpdater::VoltaroUpdater(
    std::shared_ptr<UpdateDriver> driver, QString runningBuild, UpdateHostCalls host, UpdateDesktopCalls desktop)
    : driver_(std::move(driver))
    , runningBuild_(std::move(runningBuild))
    , host_(std::move(host))
    , desktop_(std::move(desktop))
{
}

VoltaroUpdater::~VoltaroUpdater()
{
    if (restartTimer_)
        restartTimer_->invalidate();
}

void VoltaroUpdater::startUpdater()
{
    if (controllerCreated_ || !driver_)
        return;
    controllerCreated_ = true;
    // Set before the driver starts, so that reports made during its start have a receiver.
    driver_->setDelegate(weak_from_this());
    if (auto result = driver_->startUpdater(); !result) {
        // The driver stays; a second start does nothing, and nothing is ever published.
        VoltaroLogger::essential(
            QStringLiteral("Voltaro updater could not start: ") + result.error().message(), LogCategory::app);
        return;
    }
    // Set before the restore step, because a phase restored there is published at once and the
    // status takes its availability from this flag.
    started_ = true;
    restoreInstallationStatus();
    // Needed even when nothing was restored: it tells the host that updating is available and
    // whether it is automatic.
    publishStatus();
}

void VoltaroUpdater::setAutomaticUpdates(bool enabled)
{
    if (driver_)
        driver_->setAutomaticallyDownloadsUpdates(enabled);
}

void VoltaroUpdater::automaticDownloadsChanged()
{
    if (!started_)
        return;
    // Switching automatic updates off ends a running countdown now and not at the next tick,
    // unless the user asked for this installation.
    evaluateRestart(Clock::now(), Clock::uptime());
    publishStatus();
}

void VoltaroUpdater::checkForUpdates()
{
    if (!started_ || phase_ == kRestarting)
        return;
    // An installation is already staged, so its panel is brought forward and no new check begins.
    if (pendingInstall_) {
        showRestartPanel(true);
        return;
    }
    if (!driver_->canCheckForUpdates())
        return;
    // A session already under way keeps its phase, and its result still counts as a background
    // find. The flag is set before the driver is called because updateFound() reads it.
    if (!driver_->sessionInProgress()) {
        manualCheck_ = true;
        setPhase(QStringLiteral("checking"), QStringLiteral("Checking for updates…"));
    }
    driver_->checkForUpdates();
}

void VoltaroUpdater::showReleaseNotes()
{
    // These are the notes of the last installed update, not of one just found. An absent address
    // gives an empty URL, which fails the test below and leads to the stored text.
    const UpdateRecord record = installedUpdate_.value_or(UpdateRecord {});
    const QUrl url(record.notesURL.value_or(QString()));
    if (isVoltaroNotesURL(url)) {
        if (desktop_.openUrl)
            desktop_.openUrl(url);
        return;
    }
    const QString notes = record.notesText.value_or(QString());
    if (notes.isEmpty())
        return;
    if (desktop_.activateApplication)
        desktop_.activateApplication();
    if (desktop_.showAlert)
        desktop_.showAlert(QStringLiteral("What's new in Voltaro %1").arg(record.version), notes);
}

void VoltaroUpdater::setPhase(const QString& phase, std::optional<QString> status)
{
    phase_ = phase;
    status_ = std::move(status);
    publishStatus();
}

void VoltaroUpdater::publishStatus()
{
    if (!host_.didChangeUpdate)
        return;
    UpdateStatus s;
    s.available = started_;
    s.automatic = driver_ && driver_->automaticallyDownloadsUpdates();
    s.phase = phase();
    s.status = status_;
    s.releaseNotes = installedUpdate_ && installedUpdate_->hasReleaseNotes();
    host_.didChangeUpdate(s);
}

void VoltaroUpdater::notifyUpdate(const UpdateRecord& record, bool installed)
{
    if (host_.notifyAboutUpdate)
        host_.notifyAboutUpdate(UpdateNotice {record.build, record.version, installed, record.hasReleaseNotes()});
}

void VoltaroUpdater::recordUpdate(const UpdateItem& item, bool attempting)
{
    UpdateRecord record = informationForUpdate(item);
    // False means staged, true means that installing was about to begin. Only the second makes an
    // unfinished update an error at the next start.
    record.attempted = attempting;
    UserDefaults::standard().set(UpdateDefaultsKeys::pending, record.toDictionary());
}

void VoltaroUpdater::restoreInstallationStatus()
{
    auto& defaults = UserDefaults::standard();
    if (auto installed = defaults.dictionaryForKey(UpdateDefaultsKeys::lastInstalled))
        installedUpdate_ = UpdateRecord::fromDictionary(*installed);
    const auto stored = defaults.dictionaryForKey(UpdateDefaultsKeys::pending);
    const UpdateRecord pending = stored ? UpdateRecord::fromDictionary(*stored) : UpdateRecord {};
    // Without a running build nothing can be judged, so the record stays for a later start.
    if (runningBuild_.isEmpty() || pending.build.isEmpty())
        return;
    // Removed before it is judged, so one update is reported at one start only.
    defaults.removeObject(UpdateDefaultsKeys::pending);
    // With build 120 pending: running 120 means updated; running 119 is an error if the
    // installation was attempted. Running 119 without an attempt, or 121, passes silently.
    if (pending.build == runningBuild_) {
        installedUpdate_ = pending;
        defaults.set(UpdateDefaultsKeys::lastInstalled, pending.toDictionary());
        setPhase(kUpdated, QStringLiteral("Voltaro updated to %1").arg(pending.version));
        notifyUpdate(pending, true);
    } else if (buildIsLower(runningBuild_, pending.build) && pending.attempted.value_or(false)) {
        setPhase(QStringLiteral("error"), QStringLiteral("The update didn’t finish. You can try again."));
    }
}

void VoltaroUpdater::updateFound(const UpdateItem& item)
{
    update_ = item;
    setPhase(QStringLiteral("available"), QStringLiteral("Voltaro %1 is available.").arg(item.displayVersion));
    // After a check the user asked for, the driver's own interface shows the result, so no
    // notification is sent.
    if (!manualCheck_)
        notifyUpdate(informationForUpdate(item), false);
}

void VoltaroUpdater::willDownloadUpdate(const UpdateItem& item)
{
    setPhase(QStringLiteral("downloading"), QStringLiteral("Downloading Voltaro %1…").arg(item.displayVersion));
}

void VoltaroUpdater::didDownloadUpdate()
{
    setPhase(QStringLiteral("downloading"), QStringLiteral("Verifying the downloaded update…"));
}

bool VoltaroUpdater::willInstallOnQuit(const UpdateItem& item, InstallContinuation installNow)
{
    // Not requested by the user, so the countdown depends on the automatic updates setting.
    stageUpdate(item, std::move(installNow), false);
    return true;
}

bool VoltaroUpdater::shouldPostponeRelaunch(const UpdateItem& item, InstallContinuation relaunch)
{
    // With nothing holding the restart back, the driver relaunches at once. Otherwise the relaunch
    // is staged as requested by the user, so it counts down once the reason is gone, even with
    // automatic updates off.
    if (!restartBlockReason())
        return false;
    stageUpdate(item, std::move(relaunch), true);
    showRestartPanel(manualCheck_);
    return true;
}

void VoltaroUpdater::willInstallUpdate(const UpdateItem& item)
{
    // Stored before the installation, because the process may end before it can record anything
    // more.
    recordUpdate(item, true);
    setPhase(kRestarting, QStringLiteral("Installing the update and restarting Voltaro…"));
}

void VoltaroUpdater::didFinishUpdateCycle(std::optional<UpdateCycleError> error)
{
    manualCheck_ = false;
    // A cycle that ends well with an installation staged leaves the countdown and its timer
    // running.
    if (pendingInstall_ && !error)
        return;
    clearRestart();
    update_.reset();
    if (!error) {
        // Keeps the message set by an update restored at start-up, or by an installation in
        // progress, from being wiped by the end of the cycle.
        if (phase_ != kRestarting && phase_ != kUpdated)
            setPhase(kIdle, std::nullopt);
        return;
    }
    // The failure is reported now, so the next start must not report it again from the record.
    UserDefaults::standard().removeObject(UpdateDefaultsKeys::pending);
    switch (error->code) {
    case 1001: // no update found
        if (phase_ != kUpdated)
            setPhase(kIdle, QStringLiteral("No newer compatible update was found."));
        break;
    case 4007: // installation cancelled
    case 4008: // authorisation put off
        setPhase(kIdle, QStringLiteral("Installation was deferred. You can check again when you’re ready."));
        break;
    default:
        VoltaroLogger::essential(
            QStringLiteral("Voltaro update cycle failed: %1 (%2)").arg(error->domain).arg(error->code),
            LogCategory::app);
        setPhase(QStringLiteral("error"), QStringLiteral("The update couldn’t finish. You can try again."));
        break;
    }
}

bool VoltaroUpdater::shouldShowScheduledUpdate(const UpdateItem& item, bool immediateFocus)
{
    // Otherwise the application's own notification announces it.
    return immediateFocus || item.critical || item.informationOnly;
}

// --- restart countdown ---

std::optional<QString> VoltaroUpdater::restartBlockReason() const
{
    if (host_.restartBlockReason)
        return host_.restartBlockReason();
    // Without a host callback the answer is a reason, so no countdown can begin.
    return QStringLiteral("Voltaro is still starting.");
}

void VoltaroUpdater::stageUpdate(const UpdateItem& item, InstallContinuation continuation, bool userRequested)
{
    update_ = item;
    pendingInstall_ = std::move(continuation);
    userRequestedInstall_ = userRequested;
    recordUpdate(item, false);
    // Evaluated at once, so the status does not wait for the first tick.
    evaluateRestart(Clock::now(), Clock::uptime());
    if (!restartTimer_) {
        std::weak_ptr<VoltaroUpdater> weak = weak_from_this();
        // The timer holds a weak pointer, so it does not keep the updater alive.
        restartTimer_ = Timer::scheduled(tickInterval, true, [weak] {
            if (auto self = weak.lock())
                self->evaluateRestart(Clock::now(), Clock::uptime());
        });
    }
}

// Uses two clocks: wall time for the snooze and for noticing jumps, uptime for the deadline, so
// that setting the clock does not shorten or lengthen a countdown.
void VoltaroUpdater::evaluateRestart(Date now, double uptime)
{
    if (!pendingInstall_)
        return;
    const std::optional<QString> reason = restartBlockReason();
    const bool allowed = userRequestedInstall_ || (driver_ && driver_->automaticallyDownloadsUpdates());
    const bool snoozed = snoozedUntil_ && *snoozedUntil_ > now;
    // A sleep or a change of the wall clock between two ticks cancels a running countdown.
    const bool jumped = lastTick_ && std::abs(now.timeIntervalSince(*lastTick_)) > clockJumpThreshold;
    // Updated on a jump too, so only that tick is refused; the next one can begin a full new
    // countdown.
    lastTick_ = now;
    if (reason || !allowed || snoozed || jumped) {
        // Takes the panel away when its countdown is cancelled, but leaves it for a user who has
        // the application in front. Without the desktop call the application counts as inactive.
        if (restartDeadline_ != 0 && !(desktop_.isApplicationActive && desktop_.isApplicationActive()))
            hidePanel();
        // Zero means that no countdown is running.
        restartDeadline_ = 0;
        showReadyStatus(reason, snoozed);
        return;
    }
    const bool fresh = restartDeadline_ == 0;
    if (fresh)
        restartDeadline_ = uptime + countdownSeconds;
    // Rounds up, so 9.2 seconds left shows as 10. The small subtraction absorbs floating-point
    // noise: 10.0000000001 gives 10 and not 11.
    const auto remaining = static_cast<long long>(std::ceil(restartDeadline_ - uptime - 1e-9));
    if (remaining <= 0) {
        restartNow();
        return;
    }
    const QString text = QStringLiteral("Voltaro will restart in %1 s.").arg(remaining);
    setPhase(QStringLiteral("countdown"), text);
    // Changes the content but not the visibility, so a hidden panel is not reopened by each tick.
    updatePanel([&](RestartPanel& p) {
        p.message = text;
        p.buttonTitle = QStringLiteral("Restart Now");
        p.buttonEnabled = true;
    });
    // Shown once per countdown, without bringing the application forward.
    if (fresh)
        showRestartPanel(false);
}

void VoltaroUpdater::showReadyStatus(const std::optional<QString>& reason, bool snoozed)
{
    // A block reason takes precedence over a snooze in the text. It is also the one case that
    // disables the button: a postponed update can still be installed by hand.
    const QString text = reason.value_or(
        snoozed ? QStringLiteral("Automatic restart was postponed.") : QStringLiteral("Ready to install."));
    setPhase(QStringLiteral("ready"), text);
    const QString first
        = QStringLiteral("Voltaro %1 is ready to install.").arg(update_ ? update_->displayVersion : QString());
    const QString second
        = (reason || snoozed) ? text : QStringLiteral("The update may also install when you quit Voltaro.");
    updatePanel([&](RestartPanel& p) {
        p.message = first + QLatin1Char('\n') + second;
        p.buttonTitle = QStringLiteral("Install and Restart");
        p.buttonEnabled = !reason;
    });
}

void VoltaroUpdater::restartNow()
{
    if (!pendingInstall_)
        return;
    // Asked again right before installing. If a reason has come up, the countdown is dropped but
    // the installation stays staged, so a later tick can start over.
    if (const auto reason = restartBlockReason()) {
        restartDeadline_ = 0;
        showReadyStatus(reason, false);
        return;
    }
    // Moved out first because clearRestart() empties pendingInstall_. The continuation runs last,
    // after the attempt is stored and the phase published, since it may end the process.
    InstallContinuation continuation = std::move(pendingInstall_);
    if (update_)
        recordUpdate(*update_, true);
    clearRestart();
    setPhase(kRestarting, QStringLiteral("Installing the update and restarting Voltaro…"));
    continuation();
}

void VoltaroUpdater::restartLater()
{
    snoozedUntil_ = Clock::now().addingTimeInterval(snoozeSeconds);
    // Reset before the evaluation, which then finds the snooze active and publishes the postponed
    // text. When the snooze runs out, a tick can begin a new countdown from its full length.
    restartDeadline_ = 0;
    hidePanel();
    evaluateRestart(Clock::now(), Clock::uptime());
}

void VoltaroUpdater::clearRestart()
{
    pendingInstall_ = nullptr;
    userRequestedInstall_ = false;
    if (restartTimer_) {
        restartTimer_->invalidate();
        restartTimer_.reset();
    }
    restartDeadline_ = 0;
    snoozedUntil_.reset();
    lastTick_.reset();
    hidePanel();
}

void VoltaroUpdater::showRestartPanel(bool activate)
{
    // Refreshes the content before the panel becomes visible. During a countdown status_ already
    // holds the remaining seconds, so its text is reused.
    if (restartDeadline_ != 0) {
        updatePanel([&](RestartPanel& p) {
            p.message = status_.value_or(QString());
            p.buttonTitle = QStringLiteral("Restart Now");
            p.buttonEnabled = true;
        });
    } else {
        showReadyStatus(restartBlockReason(), snoozedUntil_ && *snoozedUntil_ > Clock::now());
    }
    if (activate && desktop_.activateApplication)
        desktop_.activateApplication();
    updatePanel([&](RestartPanel& p) {
        p.visible = true;
        p.key = activate;
    });
}

void VoltaroUpdater::hidePanel()
{
    updatePanel([](RestartPanel& p) {
        p.visible = false;
        p.key = false;
    });
}

void VoltaroUpdater::updatePanel(const std::function<void(RestartPanel&)>& change)
{
    // Works on a copy and publishes only a difference, so ticks that repeat the same text do not
    // reach the panel's observers.
    RestartPanel next = panel.get();
    change(next);
    panel.setIfChanged(std::move(next));
}

void VoltaroUpdater::appWillTerminate()
{
    // A staged update may be installed as the application quits, so it is marked as attempted. If
    // the next start still runs the older build, it reports that the update did not finish.
    if (pendingInstall_ && update_)
        recordUpdate(*update_, true);
}

} // namespace voltaro
