#include "fleet/fleet_summary.h"

#include "common/notification_names.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "fleet/fleet_requests.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"

namespace voltaro {

FleetLinkState::FleetLinkState()
{
    isLinked.set(FleetLinkStore::hasLink() || FleetLinkStore::linkUnknown());
    deviceName.set(FleetLinkStore::linkedDeviceName());
    observer_ = NotificationCenter::shared().addObserver(
        Notifications::fleetLinkChanged, [this](const Notification&) { refresh(); });
}

FleetLinkState& FleetLinkState::shared()
{
    return AppContext::current().get<FleetLinkState>();
}

void FleetLinkState::refresh()
{
    const bool linked = FleetLinkStore::hasLink() || FleetLinkStore::linkUnknown();
    if (linked != isLinked.get())
        isLinked.set(linked);
    const auto name = FleetLinkStore::linkedDeviceName();
    if (name != deviceName.get())
        deviceName.set(name);
}

FleetSummary& FleetSummary::shared()
{
    return AppContext::current().get<FleetSummary>();
}

void FleetSummary::reset()
{
    ++linkGeneration_;
    if (auto task = std::exchange(refreshTask_, nullptr)) {
        task->cancel();
        MainQueue::post([task] {}); // released on a later turn, never inside its own end
    }
    counts.set(std::nullopt);
    lastFetch_.reset();
}

void FleetSummary::refresh(bool force)
{
    const auto deviceID = FleetLinkStore::linkedDeviceID();
    const auto key = FleetLinkStore::linkedDeviceKey();
    if (!deviceID || !key) {
        reset();
        return;
    }
    if (refreshTask_)
        return;
    if (!force && lastFetch_ && Clock::now().timeIntervalSince(*lastFetch_) < 60)
        return;
    const QString base = FleetLinkStore::apiBase();
    // The key goes only to the paired fleet service over https.
    if (!FleetPairingPolicy::validatedAPIBase(base, FleetEndpoint::current()))
        return;
    const QUrl url = FleetRequests::appendPath(base, QStringLiteral("devices"));
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return;
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers
        = {{FleetRequests::kDeviceIdHeader, deviceID->toUtf8()}, {FleetRequests::kDeviceKeyHeader, key->toUtf8()}};
    request.timeoutSeconds = 15;
    request.sameOriginRedirectsOnly = true;
    auto task = std::make_shared<Task<void>>(fetch(std::move(request), linkGeneration_, *deviceID, *key, base));
    refreshTask_ = task;
    task->start();
}

Task<void> FleetSummary::fetch(
    HttpRequest request, std::uint64_t generation, QString deviceID, QString key, QString base)
{
    if (!http_) {
        HttpClient::Options options;
        options.extraTrustedAuthorities = FleetEndpoint::current().extraTrustedAuthorities;
        http_ = std::make_unique<HttpClient>(options);
    }
    const Result<HttpResponse> outcome = co_await http_->send(std::move(request));
    auto end = [this, generation] {
        if (linkGeneration_ == generation && refreshTask_) {
            MainQueue::post([task = std::move(refreshTask_)] {});
            refreshTask_ = nullptr;
        }
    };
    if (!outcome.ok() || linkGeneration_ != generation) {
        end();
        co_return {};
    }
    if (FleetLinkStore::linkedDeviceID() != deviceID || FleetLinkStore::linkedDeviceKey() != key
        || FleetLinkStore::apiBase() != base) {
        end();
        co_return {};
    }
    const HttpResponse& response = outcome.value();
    if (FleetRequests::isCredentialRefusal(response.status, response.body)) {
        end();
        FleetLinkManager::shared().noteCredentialsRejected(QStringLiteral("GET /devices"), key);
        co_return {};
    }
    if (response.status >= 200 && response.status <= 299) {
        if (auto result = countDevices(response.body, Clock::now().timeIntervalSince1970())) {
            counts.set(*result);
            lastFetch_ = Clock::now();
        }
    }
    end();
    co_return {};
}

std::optional<FleetSummary::Counts> FleetSummary::countDevices(const QByteArray& body, double hostNow)
{
    const auto object = FleetRequests::jsonObject(body);
    if (!object)
        return std::nullopt;
    auto devices = object->find("devices");
    if (devices == object->end() || !devices->is_array())
        return std::nullopt;
    for (const auto& device : *devices)
        if (!device.is_object())
            return std::nullopt;
    double now = hostNow;
    if (auto n = object->find("now"); n != object->end() && n->is_number())
        now = n->get<double>();
    Counts counts;
    counts.total = static_cast<int>(devices->size());
    for (const auto& device : *devices) {
        auto c = device.find("charging");
        const bool charging = c != device.end() && c->is_boolean() && c->get<bool>();
        auto seen = device.find("last_seen_at");
        const double lastSeen = seen != device.end() && seen->is_number() ? seen->get<double>() : 0;
        const double limit = charging ? 900 : 2700;
        const bool fresh = lastSeen > 0 && (now - lastSeen) <= limit;
        bool available = fresh;
        if (auto stale = device.find("stale"); stale != device.end() && (stale->is_number() || stale->is_boolean())) {
            const bool isStale = stale->is_boolean() ? stale->get<bool>() : stale->get<double>() != 0;
            available = fresh && !isStale;
        }
        auto connected = device.find("connected");
        const bool disconnected = connected != device.end() && connected->is_boolean() && !connected->get<bool>();
        if (!available || disconnected)
            ++counts.unavailable;
        else if (charging)
            ++counts.charging;
        else
            ++counts.paused;
    }
    return counts;
}

} // namespace voltaro
