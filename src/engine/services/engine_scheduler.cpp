/*
 * Maps each scheduler phase to a text spelled like its enumerator; the returned literals live as
 * long as the program, so callers must not free them.
 */
#include "engine/services/engine_scheduler.h"

namespace voltaro {

const char* schedulerPhaseName(EngineScheduler::SchedulerPhase phase)
{
    switch (phase) {
    case EngineScheduler::SchedulerPhase::inactive:
        return "inactive";
    case EngineScheduler::SchedulerPhase::chargeToBase:
        return "chargeToBase";
    case EngineScheduler::SchedulerPhase::maintainAtBase:
        return "maintainAtBase";
    case EngineScheduler::SchedulerPhase::chargeToTopup:
        return "chargeToTopup";
    case EngineScheduler::SchedulerPhase::overnight:
        return "overnight";
    }
    // A value outside the enumerators reads as inactive.
    return "inactive";
}

} // namespace voltaro
