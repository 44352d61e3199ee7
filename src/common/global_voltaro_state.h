#pragma once

#include "common/power_state.h"
#include "platform/runtime/published.h"

#include <functional>
#include <optional>
#include <vector>

namespace voltaro {

// Flags about the connected dongle and the engine's situation, shared by the control engine, the
// Bluetooth link, the manual switch and the screens. No logic: components write fields, observers
// are told. Every write notifies, equal values too. Main thread only.
class GlobalVoltaroState {
public:
    // The instance of the current AppContext.
    static GlobalVoltaroState& shared();

    Published<bool> isPdSupply {false};
    Published<bool> chargingSchedulerActive {false};
    Published<bool> chargingSchedulerStoppedForcefully {false};
    Published<PowerState> lastPowerState {PowerState::waitingForChange};
    Published<bool> engineHandshakePending {false};
    Published<bool> manualSwitchPopupOn {false};
    Published<bool> manualSwitchModeEnabled {false};
    Published<bool> manualSwitchDisablePending {false};
    Published<std::optional<bool>> manualSwitchPowerOn;

    // Called after any field is written (not with the current values on subscribing).
    [[nodiscard]] Subscription subscribeToChanges(std::function<void()> handler);
};

} // namespace voltaro
