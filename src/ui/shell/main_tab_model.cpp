/*
 * Turns taps, swipes, shortcuts, notifications and incoming links into two published values,
 * selectedTab and fleet. Menu choices and deep links wait in ShellState and are taken either when
 * their notification arrives or in appear(). A pairing link goes through handleIncomingURL(),
 * which stores its payload and raises a confirmation; pairLinkedPayload() then starts the task,
 * and a failure ends up in pairError. The methods here edit the prompts through updateFleet(), so
 * related fields change together.
 */
#include "ui/shell/main_tab_model.h"

#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/tab_switch_keys.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "fleet/fleet_pairing_policy.h"
#include "fleet/fleet_session.h"
#include "fleet/fleet_url_handler.h"
#include "ota/firmware_update_badge.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/storage/user_defaults.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/shell_state.h"

#include <cmath>

namespace voltaro {

MainTabModel::MainTabModel(Hooks hooks)
    : hooks_(std::move(hooks))
{
    // Only hooks left empty get the real service, so a caller can replace one and keep the default
    // for the other.
    if (!hooks_.showFirmwareUpdate) {
        hooks_.showFirmwareUpdate = [] {
            if (auto* presenter = AppContext::current().find<FirmwareUpdatePresenter>())
                presenter->showFirmwareUpdate(false);
        };
    }
    if (!hooks_.pair) {
        hooks_.pair = [](QString payload) { return FleetLinkManager::shared().pair(std::move(payload)); };
    }
    auto& center = NotificationCenter::shared();
    observers_.push_back(center.addObserver(Notifications::switchTabBarIndex, [this](const Notification& n) {
        const auto index = n.userInfo.get<int>(NotificationKeys::index);
        if (!index)
            return;
        consoleLine(
            QStringLiteral("VoltaroMainView: Received switchTabBarIndex notification with index: %1").arg(*index));
        // The sender can limit the switch to one starting tab: with onlyFromTab 2 while tab 0 is
        // shown, the request is logged but ignored. Without that key the switch applies from any
        // tab.
        if (const auto from = n.userInfo.get<int>(NotificationKeys::onlyFromTab); from && selectedTab.get() != *from)
            return;
        selectedTab.set(*index); // no range check: an unknown tag shows the scanner
    }));
    observers_.push_back(center.addObserver(
        Notifications::menuDestinationRequested, [this](const Notification&) { applyMenuDestination(); }));
    observers_.push_back(center.addObserver(
        Notifications::showFleetPairing, [this](const Notification&) { setShowFleetPairing(true); }));
    observers_.push_back(center.addObserver(
        Notifications::showFleetDashboard, [this](const Notification&) { setShowFleetDashboard(true); }));
    observers_.push_back(center.addObserver(Notifications::deepLinkReceived, [this](const Notification&) {
        // The notification only signals that a link is waiting; the URL itself is taken from
        // ShellState, and nothing happens when none is there.
        if (auto link = ShellState::shared().takePendingDeepLink())
            handleIncomingURL(*link);
    }));
}

// Pairing callbacks hold their own reference to this flag, so they can still read it after the
// model is gone and leave before touching any member.
MainTabModel::~MainTabModel()
{
    *alive_ = false;
}

std::shared_ptr<ControlEngine> MainTabModel::currentEngine()
{
    // Gives null when no service is registered or it holds no engine, so callers must check before
    // use.
    auto* service = AppContext::current().find<MainEngineService>();
    return service ? service->engine : nullptr;
}

bool MainTabModel::selectTab(int tag)
{
    if (selectedTab.get() == tag)
        return false;
    selectedTab.set(tag);
    return true;
}

bool MainTabModel::handleSwipeEnded(double w, double h)
{
    // The control screen's own drags (the limit slider, reordering) keep working there.
    if (selectedTab.get() == TabTag::control)
        return false;
    // The movement must also be more than twice as wide as it is high. For example, (-80, 30)
    // passes because 80 > 60 on both tests, while (80, 40) fails because 80 is not greater than
    // 80.
    if (!(std::abs(w) > 60.0 && std::abs(w) > 2 * std::abs(h)))
        return false;
    const int current = selectedTab.get();
    // A negative width, a swipe to the left, moves to the next tab; a positive one moves to the
    // previous tab.
    const int next = w < 0 ? nextTab(current, tabOrder()) : previousTab(current, tabOrder());
    return selectTab(next);
}

void MainTabModel::showNextTab()
{
    selectTab(nextTab(selectedTab.get(), tabOrder()));
}

void MainTabModel::showPreviousTab()
{
    selectTab(previousTab(selectedTab.get(), tabOrder()));
}

void MainTabModel::appear()
{
    applyMenuDestination();
    initializeSettings();
    if (auto link = ShellState::shared().takePendingDeepLink())
        handleIncomingURL(*link);
    // Needs an engine that exists and is running at this moment; a later start is not noticed
    // until the view appears again.
    if (auto engine = currentEngine(); engine && engine->controlEngineRunning.get())
        FleetSession::markPromoSeenForDevice();
}

void MainTabModel::applyMenuDestination()
{
    // Taking the destination here serves both the notification and appear(), and none leaves
    // everything as it is.
    switch (ShellState::shared().takePendingMenuDestination()) {
    case MenuDestination::control:
        selectedTab.set(TabTag::control);
        break;
    case MenuDestination::scheduler:
        selectedTab.set(TabTag::schedule);
        break;
    case MenuDestination::fleet:
        setShowFleetDashboard(true);
        break;
    case MenuDestination::firmware:
        if (hooks_.showFirmwareUpdate)
            hooks_.showFirmwareUpdate();
        break;
    case MenuDestination::none:
        break;
    }
}

void MainTabModel::initializeSettings()
{
    consoleLine(QStringLiteral("VoltaroMainView: Initializing app settings..."));
    auto& store = SettingsStore::shared();
    if (store.settings().empty())
        store.setSettings(store.readSettings());
    consoleLine(QStringLiteral("VoltaroMainView: Loaded %1 device settings from storage").arg(store.settings().size()));
    // Still empty after the read, so storage gave no records. The default one is saved at once
    // rather than left only in memory.
    if (store.settings().empty()) {
        consoleLine(QStringLiteral("VoltaroMainView: No settings found, creating default settings"));
        store.append(SettingsStruct {});
        store.saveSettings(store.settings());
    }
    const auto engine = currentEngine();
    // Without an engine the first record, index 0, is used for the log below.
    const int device = engine ? engine->currentSelectedDevice : 0;
    consoleLine(QStringLiteral("VoltaroMainView: Settings initialization complete. Current device: %1").arg(device));
    const auto& settings = store.settings();
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. An index outside the list only skips the log lines; the refresh below is still posted.
    if (device >= 0 && static_cast<std::size_t>(device) < settings.size()) {
        const SettingsStruct& record = settings[static_cast<std::size_t>(device)];
        consoleLine(QStringLiteral("VoltaroMainView: Current device scheduler enabled: %1")
                        .arg(record.chargingSchedulerEnabled ? QStringLiteral("true") : QStringLiteral("false")));
        for (std::size_t day = 0; day < record.weekScheduleArray.size(); ++day) {
            const auto& entries = record.weekScheduleArray[day];
            consoleLine(QStringLiteral("VoltaroMainView: Day %1 has %2 schedules").arg(day).arg(entries.size()));
            for (const auto& entry : entries)
                consoleLine(QStringLiteral("VoltaroMainView: - Schedule: '%1' (%2% -> %3%)")
                                .arg(entry.content)
                                .arg(entry.baseLevel)
                                .arg(entry.topupLevel));
        }
    }
    // The lambda captures nothing from the model, so it can run even if the model is destroyed
    // during the delay.
    MainQueue::after(0.1, [] {
        NotificationCenter::shared().post(Notifications::settingsStateNeedsRefresh);
        consoleLine(QStringLiteral("VoltaroMainView: Posted settingsStateNeedsRefresh notification"));
    });
}

// ---- Fleet prompts ----

void MainTabModel::updateFleet(const std::function<void(FleetPrompts&)>& change)
{
    // Works on a copy and publishes once at the end. A change must not call updateFleet() itself,
    // because the outer copy was taken earlier and would overwrite the inner result.
    FleetPrompts next = fleet.get();
    change(next);
    fleet.setIfChanged(next);
}

void MainTabModel::handleIncomingURL(const QUrl& url)
{
    // A sign-in callback just opens the dashboard and a foreign URL is dropped; only a pairing
    // link goes on to the prompts.
    const FleetUrlOutcome outcome = handleFleetUrl(url);
    switch (outcome.kind) {
    case FleetUrlOutcome::Kind::signInCallback:
        setShowFleetDashboard(true);
        return;
    case FleetUrlOutcome::Kind::notFleet:
        return;
    case FleetUrlOutcome::Kind::pairingLink:
        break;
    }
    // The fleet reports the battery through a dongle: a host that never had one cannot pair yet.
    const bool knowsDongle
        = !readPreviouslyConnectedDevices().empty() || UserDefaults::standard().boolForKey(FleetSession::kPromoSeenKey);
    // The payload and its prompt change in one step. Without a known dongle any earlier payload is
    // dropped too, so pairLinkedPayload() has nothing to send; otherwise a newer link replaces the
    // one waiting.
    updateFleet([&](FleetPrompts& f) {
        if (!knowsDongle) {
            f.linkedPairPayload.reset();
            f.showNeedsVoltaro = true;
        } else {
            f.linkedPairPayload = outcome.payload;
            f.showLinkedPairConfirm = true;
        }
    });
}

void MainTabModel::openURL(const QUrl& url)
{
    // Clears the waiting copy before handling, so that appear() or the deep-link notification does
    // not handle the same URL a second time.
    ShellState::shared().clearPendingDeepLink(url);
    handleIncomingURL(url);
}

void MainTabModel::pairLinkedPayload()
{
    // Copied out first because the update below resets the stored payload. That reset also means a
    // second confirmation finds nothing and starts no second pairing.
    const auto payload = fleet.get().linkedPairPayload;
    updateFleet([](FleetPrompts& f) {
        f.showLinkedPairConfirm = false;
        f.linkedPairPayload.reset();
    });
    if (!payload)
        return;
    // The task must stay alive until it completes, so the model owns it. The list matters: adding
    // or erasing other pairings leaves this iterator valid, which a vector would not guarantee.
    pairings_.push_back(hooks_.pair(*payload));
    auto it = std::prev(pairings_.end());
    it->start([this, it, alive = alive_](Result<std::optional<FleetError>> result) {
        // Must come before any use of this, as the result may arrive after the model is destroyed.
        if (!*alive)
            return;
        // Three outcomes: a result that is not ok gives the fixed text, an ok result holding a
        // FleetError gives that error's text, and an ok result holding nothing means linked and
        // leaves this empty, so no prompt changes.
        std::optional<QString> failure;
        if (!result.ok())
            failure = QStringLiteral("The pairing was interrupted.");
        else if (result.value())
            failure = result.value()->userText();
        if (failure)
            updateFleet([&](FleetPrompts& f) { f.pairError = failure; });
        // The task is finishing on this call: let it go on the next turn.
        MainQueue::post([this, it, alive] {
            // Checked again because the model can be destroyed between the callback and this turn,
            // taking the list and the iterator's element with it.
            if (*alive)
                pairings_.erase(it);
        });
    });
}

void MainTabModel::cancelLinkedPair()
{
    updateFleet([](FleetPrompts& f) {
        f.linkedPairPayload.reset();
        f.showLinkedPairConfirm = false;
    });
}

void MainTabModel::dismissNeedsVoltaro()
{
    updateFleet([](FleetPrompts& f) { f.showNeedsVoltaro = false; });
}

void MainTabModel::dismissPairError()
{
    updateFleet([](FleetPrompts& f) { f.pairError.reset(); });
}

void MainTabModel::dashboardHandedPairLink(const QUrl& url)
{
    // Parks the link and hides the dashboard in one publish; dashboardClosed() then picks the link
    // up.
    updateFleet([&](FleetPrompts& f) {
        f.dashboardPairLink = url;
        f.showFleetDashboard = false;
    });
    dashboardClosed();
}

void MainTabModel::dashboardClosed()
{
    std::optional<QUrl> link;
    updateFleet([&](FleetPrompts& f) {
        f.showFleetDashboard = false;
        // Taking the link empties the slot in the same update, so if closing is reported again the
        // link is not handled twice.
        link = std::exchange(f.dashboardPairLink, std::nullopt);
    });
    // Done after the update has been published, because handleIncomingURL() edits the prompts as
    // well and its changes would be lost inside the lambda above.
    if (link)
        handleIncomingURL(*link);
}

void MainTabModel::setShowFleetPairing(bool show)
{
    updateFleet([&](FleetPrompts& f) { f.showFleetPairing = show; });
}

void MainTabModel::setShowFleetDashboard(bool show)
{
    updateFleet([&](FleetPrompts& f) { f.showFleetDashboard = show; });
}

QString MainTabModel::confirmationTitle()
{
    return QStringLiteral("Add this computer to Voltaro Fleet?");
}

QString MainTabModel::needsVoltaroMessage()
{
    return QStringLiteral("Voltaro Fleet reports this computer’s battery and sets its charge limit through a "
                          "Voltaro. Connect one at least once, then open this link again.");
}

QString MainTabModel::promotionMessage()
{
    return QStringLiteral("See and change this computer’s charge limit from a dashboard you can open anywhere.");
}

QString MainTabModel::confirmationMessage() const
{
    // This text stays when there is no payload, when the payload does not parse, or when its API
    // address has no host.
    QString host = QStringLiteral("unrecognized host");
    if (const auto& payload = fleet.get().linkedPairPayload) {
        if (auto parsed = FleetPairingPolicy::parsePairingInput(*payload, FleetEndpoint::current())) {
            const QUrl api(parsed->apiBase);
            if (api.isValid() && !api.host().isEmpty())
                host = api.host();
        }
    }
    // Both the ID and the key must be stored; with only one of them the computer counts as not
    // linked and gets the first-time wording.
    const bool linked = FleetLinkStore::linkedDeviceID().has_value() && FleetLinkStore::linkedDeviceKey().has_value();
    return QStringLiteral("Server: ") + host + QStringLiteral("\n\nThis computer")
        + (linked ? QStringLiteral(" is already on a dashboard. Pairing again will move it to the account this link "
                                   "came from.")
                  : QStringLiteral(" will appear on your dashboard, where you can see its battery and change its "
                                   "charge limit from any browser."));
}

} // namespace voltaro
