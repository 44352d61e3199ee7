#pragma once

#include "engine/supervision/charger_stuck_watch.h"
#include "platform/runtime/timer.h"

#include <cstdint>
#include <memory>

namespace voltaro {

// Process-wide values of the reply handler: they outlive engines and reconnections. Main thread only.
struct CommandLayerProcessState {
    // The USB-PD voltage the fleet report shows when above 0 (the telemetry reply only ever clears
    // it); the last telemetry itself is the process-wide LastStatReading.
    double lastDonglePdVolts = 0;

    // The app-side charger-stuck check, its episode flag and its fast telemetry poll.
    ChargerStuckWatchState chargerStuckWatch;
    bool chargerStuckNotified = false;
    std::shared_ptr<Timer> chargerStuckPollTimer;

    CommandLayerProcessState() = default;
    // A running poll keeps itself alive; it ends with the context that owns it.
    ~CommandLayerProcessState()
    {
        if (chargerStuckPollTimer)
            chargerStuckPollTimer->invalidate();
    }
    CommandLayerProcessState(const CommandLayerProcessState&) = delete;
    CommandLayerProcessState& operator=(const CommandLayerProcessState&) = delete;

    // The instance of the current AppContext.
    static CommandLayerProcessState& shared();
};

} // namespace voltaro
