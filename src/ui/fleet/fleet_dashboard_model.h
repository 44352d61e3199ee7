#pragma once

#include "fleet/fleet_session.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// The fleet dashboard sheet without its widgets. Every asynchronous result and every report of
// the web view is tied to a request id; whatever arrives for a superseded request is dropped
// without a trace. Main thread only.
class FleetDashboardModel {
public:
    struct Hooks {
        std::function<std::optional<FleetSession::LinkStamp>()> currentStamp;
        // Asks for a one-time browser session; `done` is called once, unless the request is dropped.
        std::function<void(std::optional<FleetSession::LinkStamp>, std::function<void(FleetSession::SessionOutcome)>)>
            createSession;
        // Both a linked device id and key are stored.
        std::function<bool()> hasLink;
        // The token a sign-in callback delivered, taken once.
        std::function<std::optional<QString>()> takeToken;
        std::function<QUrl(const QString&)> dashboardURL;
        std::function<QUrl()> beginSignIn;
        // Hands the address to the system; false when nothing took it (no browser, no handler).
        std::function<bool(const QUrl&)> openExternally;
    };
    static Hooks defaultHooks();

    struct State {
        std::optional<QUrl> url;
        std::optional<FleetSession::Failure> failure;
        bool loading = true;
        bool pageLoaded = false;
        // Identifies the private web profile; none when there is none. A new value is a new,
        // empty profile: nothing of the dashboard outlives one showing.
        std::optional<int> dataStore;
        bool operator==(const State&) const = default;
    };
    enum class Content { failure, web, loading, nothing };

    FleetDashboardModel(std::function<void()> onSetUp, std::function<void(const QUrl&)> onPairLink,
        std::function<void()> dismiss, Hooks hooks = defaultHooks());
    ~FleetDashboardModel();
    FleetDashboardModel(const FleetDashboardModel&) = delete;
    FleetDashboardModel& operator=(const FleetDashboardModel&) = delete;

    Published<State> state;
    QUuid requestID() const { return requestID_; }
    Content content() const;

    void appear();
    void disappear();
    void loadDashboard();
    bool consumePendingSignInToken();
    void handleLinkChanged();
    void handleLinkRevoked();
    // The failure view's button.
    void recover();
    // The address to the system browser; false when nothing opened it.
    bool openExternally(const QUrl& url) const;

    // The web view's reports, bound to the request current now. The view takes a fresh set each
    // time it is given an address, so the reports of a page shown in place carry its own request.
    struct WebCallbacks {
        std::function<void()> onSignInRequested;
        std::function<void(const QUrl&)> onPairLink;
        std::function<void()> onPageLoaded;
        std::function<void(const QString&)> onPageFailed;
    };
    WebCallbacks webCallbacks();

    static QString recoveryTitle(FleetSession::Failure::Kind kind);

private:
    void invalidateRequest();
    bool isCurrent(const QUuid& id, const std::optional<FleetSession::LinkStamp>& stamp);
    void update(const std::function<void(State&)>& change);
    void ensureDataStore(State& s);

    Hooks hooks_;
    std::function<void()> onSetUp_;
    std::function<void(const QUrl&)> onPairLink_;
    std::function<void()> dismiss_;
    QUuid requestID_ = QUuid::createUuid();
    int nextDataStore_ = 1;
    std::vector<ObserverToken> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace voltaro
