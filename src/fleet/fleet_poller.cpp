/*
 * Runs one self-renewing timer that asks the link manager for a status report. Each poll replaces
 * the pending timer, so the period, a resume and a network return share a single schedule. start()
 * arms the timer without polling; pollNow() does nothing before it, and stop() ends the timer and
 * both subscriptions.
 */
#include "fleet/fleet_poller.h"

#include "fleet/fleet_host.h"
#include "fleet/fleet_link_manager.h"
#include "platform/runtime/app_context.h"
#include "platform/system/sleep_wake_monitor.h"

#include <QNetworkInformation>

namespace voltaro {

FleetPoller::FleetPoller() = default;

FleetPoller::~FleetPoller()
{
    stop();
}

void FleetPoller::start()
{
    if (started_)
        return;
    started_ = true;
    if (auto* monitor = AppContext::current().find<SleepWakeMonitor>())
        sleepWake_ = monitor->registerForSystemPowerEvents([this](SystemPowerEvent event) {
            if (event == SystemPowerEvent::didWake)
                pollNow();
        });
    schedule();
}

void FleetPoller::watchNetworkReachability()
{
    if (reachability_ || !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    wasOnline_ = info->reachability() == QNetworkInformation::Reachability::Online;
    reachability_ = QObject::connect(
        info, &QNetworkInformation::reachabilityChanged, info, [this](QNetworkInformation::Reachability reachability) {
            const bool online = reachability == QNetworkInformation::Reachability::Online;
            // Only a change into Online polls: Online to Site to Online polls once, Site to Local
            // not at all.
            if (online && !wasOnline_)
                networkReturned();
            wasOnline_ = online;
        });
}

// Both subscriptions capture this, so they must end before the poller does. The reachability watch
// ends here too, and start() does not bring it back.
void FleetPoller::stop()
{
    QObject::disconnect(reachability_);
    reachability_ = {};
    started_ = false;
    next_.cancel();
    sleepWake_.reset();
}

void FleetPoller::pollNow()
{
    if (!started_)
        return;
    if (FleetLinkManager::hasLink())
        FleetLinkManager::shared().reportStatus(QStringLiteral("poll"), false, false, {});
    schedule();
}

void FleetPoller::schedule()
{
    next_.cancel();
    // Unlinked, the poller only waits: it reads nothing of the host.
    double period = kBatteryPeriod;
    // The period is fixed when the timer is armed: power connected 10 s into a battery wait leaves
    // the 300 s running. An unknown power state counts as battery.
    auto* host = AppContext::current().find<FleetHost>();
    if (host && FleetLinkManager::hasLink() && host->externalPowerConnected().value_or(false))
        period = kExternalPowerPeriod;
    next_ = MainQueue::after(period, [this] { pollNow(); });
}

} // namespace voltaro
