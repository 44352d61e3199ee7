#pragma once

#include "fleet/fleet_requests.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "platform/runtime/task.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <list>
#include <optional>

namespace voltaro {

class ControlEngine;

// The state and behaviour of the main tab view, free of widgets: which tab is shown and why it
// changes (tab bar, keyboard or touchpad swipe, "switchTabBarIndex", the tray's places), the
// settings bootstrap each time the view appears, and the fleet's pairing prompts.
class MainTabModel {
public:
    // The services it reaches; tests replace them.
    struct Hooks {
        // Opens the firmware update screen as a manual request.
        std::function<void()> showFirmwareUpdate;
        // Pairs with the fleet service; completes with the failure, or nothing when linked.
        std::function<Task<std::optional<FleetError>>(QString payload)> pair;
    };

    explicit MainTabModel(Hooks hooks = {});
    MainTabModel(const MainTabModel&) = delete;
    MainTabModel& operator=(const MainTabModel&) = delete;

    Published<int> selectedTab {0};

    // The tab bar's tap; the same tag again changes nothing. True when the tab changed.
    bool selectTab(int tag);
    // The end of a horizontal swipe (w, h: the translation). Never on the Control tab; only a
    // clearly horizontal swipe of more than 60 px counts. True when the tab changed.
    bool handleSwipeEnded(double w, double h);
    // Ctrl+Tab / Ctrl+Shift+Tab: the next or previous tab in the bar's order, on every tab.
    void showNextTab();
    void showPreviousTab();

    // Every time the view comes on screen.
    void appear();
    // Loads the settings only when nothing is loaded yet (a fresh read would discard changes not
    // saved yet), adds a default record when there is none, and asks the settings screens to
    // refresh 0.1 s later.
    void initializeSettings();
    void applyMenuDestination();

    // ---- Fleet prompts ----
    struct FleetPrompts {
        bool showFleetPairing = false;
        bool showFleetDashboard = false;
        std::optional<QUrl> dashboardPairLink;
        std::optional<QString> linkedPairPayload;
        bool showLinkedPairConfirm = false;
        bool showNeedsVoltaro = false;
        std::optional<QString> pairError;
        bool operator==(const FleetPrompts&) const = default;
    };
    Published<FleetPrompts> fleet;

    void handleIncomingURL(const QUrl& url);
    // A URL handed to the view directly: not handled again from the deep-link store.
    void openURL(const QUrl& url);
    void pairLinkedPayload();
    void cancelLinkedPair();
    void dismissNeedsVoltaro();
    void dismissPairError();
    // The dashboard asked to pair with a link: it closes first, the link is handled after.
    void dashboardHandedPairLink(const QUrl& url);
    void dashboardClosed();
    void setShowFleetPairing(bool show);
    void setShowFleetDashboard(bool show);
    // The confirmation's texts, built when it is drawn.
    QString confirmationMessage() const;
    static QString confirmationTitle();
    static QString needsVoltaroMessage();
    static QString promotionMessage();
    // The fleet promotion shows on the Scan tab only.
    bool showsPromotionSlot() const { return selectedTab.get() == 0; }

private:
    void updateFleet(const std::function<void(FleetPrompts&)>& change);
    static std::shared_ptr<ControlEngine> currentEngine();

    Hooks hooks_;
    std::vector<ObserverToken> observers_;
    std::list<Task<std::optional<FleetError>>> pairings_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~MainTabModel();
};

} // namespace voltaro
