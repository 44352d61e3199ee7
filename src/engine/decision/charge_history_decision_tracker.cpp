/*
 * Reduces repeated charge decisions to start and stop events by comparing each with the last one
 * reported.
 */
#include "engine/decision/charge_history_decision_tracker.h"

namespace voltaro {

std::optional<ChargeEventKind> ChargeHistoryDecisionTracker::transition(bool isCharging, bool suppressed)
{
    // Suppression leaves the memory untouched, so the next unsuppressed decision is compared with
    // the older one.
    if (suppressed)
        return std::nullopt;
    if (lastDecisionIsCharging && *lastDecisionIsCharging == isCharging)
        return std::nullopt;
    lastDecisionIsCharging = isCharging;
    return isCharging ? ChargeEventKind::chargingStarted : ChargeEventKind::chargingStopped;
}

} // namespace voltaro
