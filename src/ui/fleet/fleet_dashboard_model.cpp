/*
 * Drives the dashboard sheet as one published State, which content() reduces to the single thing
 * to show. appear() either uses a waiting sign-in token or starts loadDashboard(), which asks for
 * a browser session and ends with a url or a failure. Link notifications, hiding the sheet and
 * newer loads replace requestID_, and answers compare the id they captured with it before they
 * touch the state. A link stamp taken before the request is compared again afterwards, so a
 * session made for an earlier link is not shown. Changes go through update().
 */
#include "ui/fleet/fleet_dashboard_model.h"

#include "common/notification_names.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_store.h"
#include "platform/net/http_client.h"
#include "platform/runtime/main_queue.h"

#include <QDesktopServices>
#include <list>

namespace voltaro {

namespace {

const QString kUnreachable = QStringLiteral("Could not reach Voltaro Fleet. Check the connection and try again.");

} // namespace

FleetDashboardModel::Hooks FleetDashboardModel::defaultHooks()
{
    Hooks h;
    h.currentStamp = [] { return FleetSession::LinkStamp::current(); };
    h.createSession
        = [](std::optional<FleetSession::LinkStamp> stamp, std::function<void(FleetSession::SessionOutcome)> done) {
              // The task works with the client by reference, so both live in one node. Members are
              // destroyed in reverse order, which ends the task before its client.
              struct Running {
                  std::unique_ptr<HttpClient> client;
                  std::optional<Task<FleetSession::SessionOutcome>> task;
              };
              static std::list<Running> running;
              HttpClient::Options options;
              options.extraTrustedAuthorities = FleetEndpoint::current().extraTrustedAuthorities;
              running.push_back({std::make_unique<HttpClient>(options), std::nullopt});
              auto it = std::prev(running.end());
              // The task is made only after the node is in the list, where the client has its
              // final place. List iterators stay valid while other requests are added or erased,
              // so the callback can keep this one.
              it->task.emplace(FleetSession::createBrowserSession(std::move(stamp), *it->client));
              it->task->start([it, done = std::move(done)](Result<FleetSession::SessionOutcome> result) {
                  // A task that fails as a whole counts as cancelled: loadDashboard() then ends
                  // the loading state but sets neither a url nor a failure.
                  done(result.ok() ? result.value() : FleetSession::SessionOutcome {{}, {}, true});
                  // Erasing the node here would destroy the task whose callback is still running,
                  // so it waits for a later turn of the main queue.
                  MainQueue::post([it] { running.erase(it); });
              });
          };
    h.hasLink = [] { return FleetLinkStore::linkedDeviceID() && FleetLinkStore::linkedDeviceKey(); };
    h.takeToken = [] { return FleetSession::takeReceivedToken(); };
    h.dashboardURL = [](const QString& token) { return FleetSession::dashboardURL(token); };
    h.beginSignIn = [] { return FleetSession::beginBrowserSignIn(); };
    h.openExternally = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return h;
}

FleetDashboardModel::FleetDashboardModel(std::function<void()> onSetUp, std::function<void(const QUrl&)> onPairLink,
    std::function<void()> dismiss, Hooks hooks)
    : hooks_(std::move(hooks))
    , onSetUp_(std::move(onSetUp))
    , onPairLink_(std::move(onPairLink))
    , dismiss_(std::move(dismiss))
{
    auto& center = NotificationCenter::shared();
    observers_.push_back(center.addObserver(
        FleetSession::kTokenReceivedNotification, [this](const Notification&) { consumePendingSignInToken(); }));
    observers_.push_back(
        center.addObserver(Notifications::fleetLinkChanged, [this](const Notification&) { handleLinkChanged(); }));
    observers_.push_back(
        center.addObserver(Notifications::fleetLinkRevoked, [this](const Notification&) { handleLinkRevoked(); }));
}

// Pending callbacks share this flag and may run after the model is gone; they read it before they
// touch a member.
FleetDashboardModel::~FleetDashboardModel()
{
    *alive_ = false;
}

void FleetDashboardModel::update(const std::function<void(State&)>& change)
{
    // The change is made on a copy and handed over once, so a reload that resets several fields is
    // never seen half done.
    State next = state.get();
    change(next);
    state.setIfChanged(next);
}

void FleetDashboardModel::ensureDataStore(State& s)
{
    // An existing id is kept, so a retry within one showing stays in the same profile. After
    // disappear() or a link change the next number is used, for example 2 after 1.
    if (!s.dataStore)
        s.dataStore = nextDataStore_++;
}

FleetDashboardModel::Content FleetDashboardModel::content() const
{
    const auto& s = state.get();
    // The order decides. A failure covers a url that is still set, and a url with a store counts
    // as web even while loading is true.
    if (s.failure)
        return Content::failure;
    if (s.url && s.dataStore)
        return Content::web;
    if (s.loading)
        return Content::loading;
    return Content::nothing;
}

void FleetDashboardModel::appear()
{
    // The token comes first because it already gives an address; loading as well would clear that
    // url again.
    if (consumePendingSignInToken())
        return;
    loadDashboard();
}

void FleetDashboardModel::disappear()
{
    // A session answer that arrives after hiding no longer matches the id. The url may stay in the
    // state, but without a store content() does not report it as web.
    invalidateRequest();
    update([](State& s) { s.dataStore.reset(); });
}

void FleetDashboardModel::invalidateRequest()
{
    requestID_ = QUuid::createUuid();
}

void FleetDashboardModel::loadDashboard()
{
    invalidateRequest();
    const QUuid id = requestID_;
    // Taken before the request starts, so that isCurrent() can tell whether the link changed while
    // the request was under way.
    const auto stamp = hooks_.currentStamp ? hooks_.currentStamp() : std::nullopt;
    update([this](State& s) {
        ensureDataStore(s);
        s.loading = true;
        s.failure.reset();
        s.url.reset();
        s.pageLoaded = false;
    });
    if (!hooks_.createSession)
        return;
    hooks_.createSession(stamp, [this, id, stamp, alive = alive_](FleetSession::SessionOutcome outcome) {
        if (!*alive)
            return;
        // isCurrent() can do more than test: on a changed link it calls handleLinkChanged(), which
        // renews the id. The comparison below then fails and the state written there stands.
        if (!outcome.cancelled && isCurrent(id, stamp)) {
            if (outcome.url)
                update([&](State& s) { s.url = outcome.url; });
            else
                update([&](State& s) {
                    s.failure = outcome.failure.value_or(
                        FleetSession::Failure {FleetSession::Failure::Kind::unreachable, kUnreachable});
                });
        }
        // Also reached by a cancelled outcome. A newer request has its own loading flag running,
        // which an old answer must not clear.
        if (requestID_ == id)
            update([](State& s) { s.loading = false; });
    });
}

bool FleetDashboardModel::isCurrent(const QUuid& id, const std::optional<FleetSession::LinkStamp>& stamp)
{
    if (requestID_ != id)
        return false;
    const auto now = hooks_.currentStamp ? hooks_.currentStamp() : std::nullopt;
    // Two absent stamps are equal as well, so a computer without a link can still receive its
    // answer.
    if (now == stamp)
        return true;
    handleLinkChanged();
    return false;
}

void FleetDashboardModel::handleLinkChanged()
{
    invalidateRequest();
    const bool linked = hooks_.hasLink && hooks_.hasLink();
    update([&](State& s) {
        // Without a store the view drops its web view, and the next load gets a fresh profile.
        s.dataStore.reset();
        s.url.reset();
        s.pageLoaded = false;
        s.loading = false;
        // The kind picks the way out in recover(): unreachable loads again, credentials leads to
        // pairing.
        if (linked)
            s.failure = FleetSession::Failure {FleetSession::Failure::Kind::unreachable,
                QStringLiteral("The Fleet link changed. Try again to open the current dashboard.")};
        else
            s.failure = FleetSession::Failure {FleetSession::Failure::Kind::credentials,
                QStringLiteral("This computer is no longer linked to Voltaro Fleet. Pair it again to add it back.")};
    });
}

void FleetDashboardModel::handleLinkRevoked()
{
    // A link that is stored at this moment outweighs the notice, and the dashboard stays as it is.
    if (hooks_.hasLink && hooks_.hasLink())
        return;
    update([](State& s) {
        s.failure = FleetSession::Failure {FleetSession::Failure::Kind::credentials,
            QStringLiteral("This computer has been removed from Voltaro Fleet. Pair it again to add it back.")};
    });
}

bool FleetDashboardModel::consumePendingSignInToken()
{
    const auto token = hooks_.takeToken ? hooks_.takeToken() : std::nullopt;
    if (!token)
        return false;
    // A session request still in flight would otherwise put its own url or failure over the
    // signed-in address.
    invalidateRequest();
    const QUrl url = hooks_.dashboardURL ? hooks_.dashboardURL(*token) : QUrl();
    update([&](State& s) {
        ensureDataStore(s);
        s.failure.reset();
        s.pageLoaded = false;
        s.loading = false;
        s.url = url;
    });
    return true;
}

void FleetDashboardModel::recover()
{
    const auto failure = state.get().failure;
    if (!failure)
        return;
    if (failure->kind == FleetSession::Failure::Kind::unreachable) {
        loadDashboard();
        return;
    }
    // The sheet is dismissed before pairing opens, so the two are not asked for in the opposite
    // order.
    if (dismiss_)
        dismiss_();
    if (onSetUp_)
        onSetUp_();
}

bool FleetDashboardModel::openExternally(const QUrl& url) const
{
    return hooks_.openExternally && hooks_.openExternally(url);
}

FleetDashboardModel::WebCallbacks FleetDashboardModel::webCallbacks()
{
    // Copied now, not read at the time of a report: after the next invalidateRequest() this whole
    // set of callbacks goes silent.
    const QUuid id = requestID_;
    // The flag must be tested first; requestID_ belongs to the model and may no longer exist.
    const auto current = [this, id, alive = alive_] { return *alive && requestID_ == id; };
    WebCallbacks c;
    c.onSignInRequested = [this, current] {
        // Both hooks are checked before beginSignIn() runs, so no sign-in is begun that could not
        // be opened.
        if (current() && hooks_.beginSignIn && hooks_.openExternally)
            hooks_.openExternally(hooks_.beginSignIn());
    };
    c.onPairLink = [this, current](const QUrl& url) {
        if (current() && onPairLink_)
            onPairLink_(url);
    };
    c.onPageLoaded = [this, current] {
        if (current())
            update([](State& s) { s.pageLoaded = true; });
    };
    c.onPageFailed = [this, current](const QString& message) {
        if (current())
            update([&](State& s) {
                s.failure = FleetSession::Failure {FleetSession::Failure::Kind::unreachable, message};
            });
    };
    return c;
}

QString FleetDashboardModel::recoveryTitle(FleetSession::Failure::Kind kind)
{
    // Must split the kinds as recover() does, since this is the text of the button that calls it.
    return kind == FleetSession::Failure::Kind::unreachable ? QStringLiteral("Try again")
                                                            : QStringLiteral("Pair this computer");
}

} // namespace voltaro
