/*
 * Ties the fleet link to the app: notifications about the engine, the battery and the connection
 * become status reports, and requests and detached tasks are kept alive here until they end.
 * Deferred work goes through the main queue with a weak pointer and is dropped if the manager is
 * gone by then, so the manager must be owned by a shared_ptr. Whether a link exists is asked of
 * the link store again whenever delayed work runs, since it may have been removed in between.
 * Removing the link clears the store first and the in-memory report state afterwards.
 */
#include "fleet/fleet_link_manager.h"

#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "fleet/fleet_command_target.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_store.h"
#include "fleet/fleet_summary.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"

namespace voltaro {

FleetLinkManager::FleetLinkManager()
{
    NotificationCenter& center = NotificationCenter::shared();
    // The observers capture a bare this, so their registrations may not outlive the manager; the
    // destructor drops them.
    observers_.push_back(center.addObserver(
        Notifications::controlEngineStarted, [this](const Notification&) { handleControlEngineStarted(); }));
    observers_.push_back(center.addObserver(
        Notifications::manualChargeLimitSet, [this](const Notification& n) { handleManualChargeLimitSet(n); }));
    for (const QString& name : {Notifications::peripheralDisconnected, Notifications::userRequestedDisconnection})
        observers_.push_back(center.addObserver(name, [this](const Notification&) { handleLinkStateChanged(); }));
    for (const QString& name : {Notifications::updateBatteryState, Notifications::updateBatteryTemp})
        observers_.push_back(center.addObserver(name, [this](const Notification&) { handlePowerStateChanged(); }));
}

FleetLinkManager::~FleetLinkManager()
{
    // The pending report and the observers go first, so that neither starts new work while the
    // tasks are being dropped.
    powerStateReportWork_.cancel();
    observers_.clear();
    running_.clear();
    requests_.clear();
}

FleetLinkManager& FleetLinkManager::shared()
{
    return AppContext::current().get<FleetLinkManager>();
}

std::shared_ptr<FleetLinkManager> FleetLinkManager::sharedPtr()
{
    return AppContext::current().getShared<FleetLinkManager>();
}

FleetHost& FleetLinkManager::host()
{
    // FleetHost is abstract, so an implementation has to be registered before this is called.
    return AppContext::current().require<FleetHost>();
}

FleetCommandTarget& FleetLinkManager::commands()
{
    return AppContext::current().require<FleetCommandTarget>();
}

bool FleetLinkManager::hasLink()
{
    return FleetLinkStore::hasLink();
}

void FleetLinkManager::onQueue(std::function<void(FleetLinkManager&)> work)
{
    // The work runs on a later turn of the main queue, even when the caller is already on the main
    // thread.
    MainQueue::post([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

HttpClient& FleetLinkManager::http()
{
    // Created at the first request, so the endpoint's extra authorities are read then; a later
    // change of the endpoint does not reach this client.
    if (!http_) {
        HttpClient::Options options;
        options.extraTrustedAuthorities = FleetEndpoint::current().extraTrustedAuthorities;
        http_ = std::make_unique<HttpClient>(options);
    }
    return *http_;
}

void FleetLinkManager::send(HttpRequest request, std::function<void(Result<HttpResponse>)> done)
{
    auto task = std::make_shared<Task<HttpResponse>>(http().send(std::move(request)));
    // The list is the task's owner while it runs. The callback holds only a weak pointer, because
    // a strong one would make the task own itself through its own callback and never be freed.
    requests_.push_back(task);
    std::weak_ptr<Task<HttpResponse>> weakTask = task;
    task->start([this, weakTask, done = std::move(done)](Result<HttpResponse> outcome) {
        // The task may not be destroyed inside its own end: let it go on the next turn.
        MainQueue::post([weak = weak_from_this(), weakTask] {
            auto self = weak.lock();
            auto finished = weakTask.lock();
            if (self && finished)
                self->requests_.remove(finished);
        });
        done(std::move(outcome));
    });
}

void FleetLinkManager::runDetached(Task<void> body)
{
    auto task = std::make_shared<Task<void>>(std::move(body));
    running_.push_back(task);
    std::weak_ptr<Task<void>> weakTask = task;
    // The result is ignored, so a body that can fail has to report its errors itself.
    task->start([weak = weak_from_this(), weakTask](Result<void>) {
        MainQueue::post([weak, weakTask] {
            auto self = weak.lock();
            auto finished = weakTask.lock();
            if (self && finished)
                self->running_.remove(finished);
        });
    });
}

// Gives the stored API base only if the pairing policy accepts it for the current endpoint; with
// none, the caller must not send. The flag turns repeats into one line per change: three refusals
// in a row log one error, and the next accepted base logs one notice and clears the flag.
std::optional<QString> FleetLinkManager::trustedApiBase(const char* what)
{
    const QString stored = FleetLinkStore::apiBase();
    auto base = FleetPairingPolicy::validatedAPIBase(stored, FleetEndpoint::current());
    if (!base || base->isEmpty()) {
        // Every poll and upload asks again: said when it starts, not each time.
        if (!std::exchange(apiBaseRefused_, true))
            VoltaroLogger::error(QStringLiteral("Fleet: refusing ") + QLatin1String(what)
                    + QStringLiteral(" — the stored API base is not the fleet service"),
                LogCategory::notification);
        return std::nullopt;
    }
    if (std::exchange(apiBaseRefused_, false))
        VoltaroLogger::notice(QStringLiteral("Fleet: the stored API base is the fleet service again; requests go out"),
            LogCategory::notification);
    return base;
}

// Forgets what was reported and applied under the old link, so a new link is not compared with it;
// the distant past makes the earlier times count as long ago. The charge-event upload's flag and
// waiting time are not touched here.
void FleetLinkManager::resetReportState()
{
    lastReportAt_ = Date::distantPast();
    lastReportedSnapshot_.reset();
    lastAppliedDesiredValue_.reset();
    lastAppliedDesiredAt_ = Date::distantPast();
    lastAppliedSettingsSignature_.reset();
    lastAppliedSettingsAt_ = Date::distantPast();
    lastCompletedSettingsSignature_.reset();
    desiredApplicationInFlight_ = false;
    deferredLimit_.reset();
    lastSuccessfullyAppliedDesiredValue_.reset();
    statusRequestInFlight_ = false;
    statusRetryNotBefore_ = Date::distantPast();
}

void FleetLinkManager::unlink()
{
    // The store is emptied at once, so delayed reports that check for a link stop even before the
    // queued reset runs.
    FleetLinkStore::removeAll();
    onQueue([](FleetLinkManager& self) { self.resetReportState(); });
    VoltaroLogger::essential(QStringLiteral("📨 Fleet: unlinked from this device"), LogCategory::notification);
    // Posted after the reset, so that listeners to the link change find the report state already
    // cleared.
    MainQueue::post([] {
        FleetSummary::shared().reset();
        NotificationCenter::shared().post(Notifications::fleetLinkChanged);
    });
}

void FleetLinkManager::noteCredentialsRejected(const QString& source, const std::optional<QString>& rejectedKey)
{
    // A locked keyring tells nothing about the link: it is never taken for a missing one.
    if (!hasLink())
        return;
    // A refusal can arrive late: if a request went out with key A and the device was then linked
    // with key B, the refusal of A must not remove the new link. Without a given key this check is
    // skipped.
    if (rejectedKey && rejectedKey != FleetLinkStore::linkedDeviceKey()) {
        VoltaroLogger::important(QStringLiteral("📨 Fleet: ignoring a credential refusal from ") + source
                + QStringLiteral(" — the link was replaced since"),
            LogCategory::notification);
        return;
    }
    VoltaroLogger::essential(QStringLiteral("📨 Fleet: credentials refused by ") + source
            + QStringLiteral(" — this device has been removed from the fleet"),
        LogCategory::notification);
    unlink();
    // Posted after unlink() has queued its own notification, so the link change is announced
    // before the revocation.
    MainQueue::post([] { NotificationCenter::shared().post(Notifications::fleetLinkRevoked); });
}

void FleetLinkManager::handlePowerStateChanged()
{
    if (!hasLink())
        return;
    // Each event replaces the waiting report, which merges a burst into one: events at 0, 1 and 2
    // s give a single report at 3.5 s.
    powerStateReportWork_.cancel();
    powerStateReportWork_ = MainQueue::after(1.5, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && hasLink())
            self->reportStatus(QStringLiteral("powerStateChanged"), false, true, {});
    });
}

void FleetLinkManager::handleLinkStateChanged()
{
    if (!hasLink())
        return;
    // Reports at once and again after 5 s, with the state as it is then. Unlike the power reports
    // these are not merged, so two events in quick succession lead to four calls.
    reportStatus(QStringLiteral("linkStateChanged"), false, true, {});
    MainQueue::after(5.0, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && hasLink())
            self->reportStatus(QStringLiteral("linkStateChanged"), false, true, {});
    });
}

void FleetLinkManager::handleManualChargeLimitSet(const Notification& notification)
{
    QString reason = QStringLiteral("manualLimitChange");
    // The limit only enriches the reason text: 80 gives "manualLimitChange → 80%", and without a
    // limit the plain reason is used and the report is still requested.
    if (auto limit = notification.userInfo.get<std::int64_t>(QStringLiteral("limit")))
        reason += QStringLiteral(" → %1%").arg(*limit);
    pollTelemetryAndReport(reason);
}

} // namespace voltaro
