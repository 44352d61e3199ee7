/*
 * Funnels writes to any of the nine published fields into one handler, with a single returned
 * Subscription standing for the nine inner ones.
 */
#include "common/global_voltaro_state.h"

#include "platform/runtime/app_context.h"

#include <memory>

namespace voltaro {

GlobalVoltaroState& GlobalVoltaroState::shared()
{
    return AppContext::current().get<GlobalVoltaroState>();
}

Subscription GlobalVoltaroState::subscribeToChanges(std::function<void()> handler)
{
    struct Group {
        std::vector<Subscription> subscriptions;
        bool armed = false;
    };
    auto group = std::make_shared<Group>();
    // Weak, because the group owns the subscriptions that hold this callback: a strong pointer
    // would be a cycle. The generic parameter lets one lambda serve the differing field types.
    auto notify = [weak = std::weak_ptr<Group>(group), handler = std::move(handler)](const auto&) {
        auto g = weak.lock();
        if (g && g->armed)
            handler();
    };
    group->subscriptions.push_back(isPdSupply.subscribe(notify));
    group->subscriptions.push_back(chargingSchedulerActive.subscribe(notify));
    group->subscriptions.push_back(chargingSchedulerStoppedForcefully.subscribe(notify));
    group->subscriptions.push_back(lastPowerState.subscribe(notify));
    group->subscriptions.push_back(engineHandshakePending.subscribe(notify));
    group->subscriptions.push_back(manualSwitchPopupOn.subscribe(notify));
    group->subscriptions.push_back(manualSwitchModeEnabled.subscribe(notify));
    group->subscriptions.push_back(manualSwitchDisablePending.subscribe(notify));
    group->subscriptions.push_back(manualSwitchPowerOn.subscribe(notify));
    // Set last, so a call arriving while the fields are still being subscribed is dropped.
    group->armed = true;
    return Subscription([group] { group->subscriptions.clear(); });
}

} // namespace voltaro
