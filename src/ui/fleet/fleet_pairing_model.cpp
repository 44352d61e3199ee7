/*
 * Holds the state of the pairing sheet and turns its buttons into calls on hooks, which by default
 * reach the link manager and the link store. pairTapped() sets isBusy, and the hook's answer
 * clears it with either an error or the newly linked address. Unlinking and a revoked link both
 * put the default address back. The size functions at the end are plain arithmetic on the screen
 * and the measured content.
 */
#include "ui/fleet/fleet_pairing_model.h"

#include "common/notification_names.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "fleet/fleet_pairing_policy.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>
#include <cmath>
#include <list>

namespace voltaro {

FleetPairingModel::Hooks FleetPairingModel::defaultHooks()
{
    Hooks h;
    h.pair = [](QString payload, std::function<void(std::optional<QString>)> done) {
        // The running pairings live until they end; the manager outlives every sheet.
        static std::list<Task<std::optional<FleetError>>> running;
        running.push_back(FleetLinkManager::shared().pair(std::move(payload)));
        auto it = std::prev(running.end());
        it->start([it, done = std::move(done)](Result<std::optional<FleetError>> result) {
            // Three endings become one optional text: an interrupted task, an error from the
            // pairing, and no value, which pairTapped() takes as success.
            if (!result.ok())
                done(QStringLiteral("The pairing was interrupted."));
            else if (result.value())
                done(result.value()->userText());
            else
                done(std::nullopt);
            // Deferred because erasing the task inside its own callback would destroy it while it
            // runs.
            MainQueue::post([it] { running.erase(it); });
        });
    };
    h.requestStatusReport
        = [] { FleetLinkManager::shared().reportStatus(QStringLiteral("statusRequest"), false, false, {}); };
    h.unlink = [] { FleetLinkManager::shared().unlink(); };
    h.apiBase = [] { return FleetLinkStore::apiBase(); };
    h.defaultApiBase = [] { return FleetPairingPolicy::defaultAPIBase(FleetEndpoint::current()); };
    return h;
}

FleetPairingModel::FleetPairingModel(Hooks hooks)
    : hooks_(std::move(hooks))
{
    State initial;
    initial.linkedAPIBase = hooks_.apiBase ? hooks_.apiBase() : QString();
    state.set(initial);
    // The typed code and isBusy are left alone, so a pairing under way still ends through its own
    // answer.
    revoked_ = NotificationCenter::shared().addObserver(Notifications::fleetLinkRevoked, [this](const Notification&) {
        update([this](State& s) {
            s.linkedAPIBase = hooks_.defaultApiBase ? hooks_.defaultApiBase() : QString();
            s.statusMessage.reset();
            s.errorMessage = revokedMessage();
        });
    });
}

FleetPairingModel::~FleetPairingModel()
{
    *alive_ = false;
}

void FleetPairingModel::update(const std::function<void(State&)>& change)
{
    State next = state.get();
    change(next);
    state.setIfChanged(next);
}

void FleetPairingModel::setManualCode(const QString& code)
{
    update([&](State& s) { s.manualCode = code; });
}

bool FleetPairingModel::canPair() const
{
    // A code of blanks only counts as empty.
    return !state.get().isBusy && !state.get().manualCode.trimmed().isEmpty();
}

void FleetPairingModel::pairTapped()
{
    // One pairing at a time: isBusy stays set until the hook answers.
    if (state.get().isBusy || !hooks_.pair)
        return;
    // Sent as typed: the pairing itself trims, upper-cases and checks it.
    const QString code = state.get().manualCode;
    update([](State& s) {
        s.errorMessage.reset();
        s.isBusy = true;
    });
    hooks_.pair(code, [this, alive = alive_](std::optional<QString> failure) {
        // The pairing can outlast the sheet, so the flag is read before any member.
        if (!*alive)
            return;
        if (failure) {
            // The typed code is kept for correction; only success clears it.
            update([&](State& s) {
                s.errorMessage = failure;
                s.isBusy = false;
            });
            return;
        }
        if (hooks_.successHaptic)
            hooks_.successHaptic();
        update([this](State& s) {
            // Read again, since pairing may have changed the stored address.
            s.linkedAPIBase = hooks_.apiBase ? hooks_.apiBase() : QString();
            s.manualCode.clear();
            s.isBusy = false;
        });
    });
}

void FleetPairingModel::refreshTapped()
{
    if (hooks_.requestStatusReport)
        hooks_.requestStatusReport();
    // Says that the request went out, not that a report arrived.
    update([](State& s) { s.statusMessage = QStringLiteral("Status refresh sent."); });
}

void FleetPairingModel::unlinkTapped()
{
    if (hooks_.unlink)
        hooks_.unlink();
    update([this](State& s) {
        s.linkedAPIBase = hooks_.defaultApiBase ? hooks_.defaultApiBase() : QString();
        s.statusMessage.reset();
    });
}

int FleetPairingModel::sheetWidth(int screenWidth)
{
    // Leaves 80 for margins, within 320 to 560: a screen of 1000 gives 560, 500 gives 420, and 300
    // gives 320, which is wider than the screen.
    return std::min(std::max(screenWidth - 80, 320), 560);
}

int FleetPairingModel::sheetHeight(int screenHeight, double contentHeight)
{
    // The content plus 72, but at least 480, is then capped by the screen less 100. On a screen of
    // 900, content of 300 gives 480 and content of 900 gives 800. On a screen of 400 the cap is
    // 320, which wins over the 480.
    const double wanted = std::max(contentHeight + 72, 480.0);
    return static_cast<int>(std::min(static_cast<double>(std::max(screenHeight - 100, 320)), wanted));
}

void FleetPairingModel::contentHeightMeasured(double height)
{
    // Ignores empty measurements and changes of up to 1, so after 400 a height of 400.8 is dropped
    // and 402 is taken.
    if (height > 0 && std::abs(height - contentHeight_) > 1)
        contentHeight_ = height;
}

QString FleetPairingModel::dashboardAddressWithoutScheme()
{
    return FleetEndpoint::current().host + QStringLiteral("/fleet");
}

QString FleetPairingModel::revokedMessage()
{
    return QStringLiteral("This computer was removed from Voltaro Fleet.");
}

} // namespace voltaro
