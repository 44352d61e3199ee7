/*
 * Picks the limit in force by asking the process-wide scheduler at call time, with the device's
 * own limit as the fallback.
 */
#include "engine/decision/charging_snapshot.h"

#include "engine/core/engine_process_state.h"
#include "engine/services/engine_scheduler.h"

namespace voltaro {

int ChargingSnapshot::activeLimit() const
{
    // The snapshot's own schedulerActive and level fields are not read here; changing them does
    // not change the result.
    const auto& scheduler = EngineProcessState::shared().activeChargingScheduler;
    if (!scheduler || !chargingSchedulerEnabled)
        return chargeLimit;
    if (scheduler->schedulerStoppedForcefully() || !scheduler->schedulerActive())
        return chargeLimit;
    switch (scheduler->currentPhase()) {
    case EngineScheduler::SchedulerPhase::inactive:
        return chargeLimit;
    case EngineScheduler::SchedulerPhase::chargeToTopup:
        return scheduler->schedulerTopupLevel();
    case EngineScheduler::SchedulerPhase::chargeToBase:
    case EngineScheduler::SchedulerPhase::maintainAtBase:
    case EngineScheduler::SchedulerPhase::overnight:
        return scheduler->schedulerBaseLevel();
    }
    // Catches a phase value that no case above lists.
    return chargeLimit;
}

} // namespace voltaro
