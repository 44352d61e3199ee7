#pragma once

#include "common/power_state.h"

#include <QUuid>
#include <memory>
#include <optional>

namespace voltaro {

class ControlEngine;
class EngineScheduler;

// The process-wide values the engines share, on the main thread only and not locked.
struct EngineProcessState {
    // The most recently created engine; never keeps it alive.
    std::weak_ptr<ControlEngine> currentControlEngine;
    // The scheduler that the running engine drives; set on activation, emptied on deactivation.
    std::shared_ptr<EngineScheduler> activeChargingScheduler;
    // The dongle's own hardware limiter is on: the engine plans and sends nothing.
    bool hardwareModeActive = false;
    // The power state the dongle's output was last commanded to; survives engine replacement.
    PowerState lastCommandedPowerState = PowerState::waitingForChange;
    // The external battery recorder records while this is 1 (the `enabled` of its last start).
    int externalBatteryRecordingMode = 0;
    // The newest USB-PD switch grace period; never reset.
    long long gracePeriodGeneration = 0;
    // The running grace period switched the link's intentional-disconnect flag on and must clear it.
    bool gracePeriodOwnsIntentionalDisconnect = false;
    // An off-timer behind a held cut was given to the dongle and not cleared since; survives engine
    // replacement, so the next engine that charges clears it.
    bool outputCutTimerMayBeArmed = false;
    // This laptop's pace, which sizes the dongle's timer plans; survives engine replacement.
    struct DongleTimerRates {
        int anchorLevel = -1;
        bool anchorCharging = false;
        std::optional<double> anchorUptime;
        double drainPctPerHour = 0; // measured while nothing charges; 0: not yet
        double chargeSecondsPerPercent = 0; // measured while charging; 0: not yet
    };
    DongleTimerRates dongleTimerRates;
    // The dongle whose supply answered as USB-PD on its link: a new engine asks again (a switch to
    // 5 V may bring a reconnection), and until it hears back the supply is still the one it was.
    // Forgotten when the adapter is unplugged.
    std::optional<QUuid> pdSupplySeenOn;
    // The computer was told it is about to sleep and has not woken since. Also set while it is about
    // to shut down: the dongle is given the same plan, and held to it, as for a sleep.
    bool systemSleepPending = false;
    // The computer was told it is about to shut down (logind's PrepareForShutdown), and it was not
    // called off: the session's end that follows leaves the shutdown's plan, not the awake one.
    bool shutdownPending = false;

    // The instance of the current AppContext.
    static EngineProcessState& shared();
};

} // namespace voltaro
