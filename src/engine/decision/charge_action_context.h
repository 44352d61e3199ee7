#pragma once

namespace voltaro {

// The options of one charge action pass, fixed when the record is made.
struct ChargeActionContext {
    bool isBackground = false; // skip when little background time remains
    bool shouldUpdateUI = true; // push the decision to the user interface
    bool shouldUpdateLiveActivity = true; // carried to the delayed widget refresh
    bool shouldUpdateWidgets = true; // force a widget update now and one second later
    bool verboseLogging = true; // start and completion lines

    // What takeChargeAction(origin:) and almost every caller pass.
    static constexpr ChargeActionContext defaultContext() { return {}; }
    // The background-optimized request: only isBackground.
    static constexpr ChargeActionContext backgroundOptimized() { return {true, false, false, false, false}; }

    bool operator==(const ChargeActionContext&) const = default;
};

} // namespace voltaro
