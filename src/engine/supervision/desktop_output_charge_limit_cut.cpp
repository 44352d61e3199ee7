/*
 * Confirms a pending cut when an off report of the same generation arrives by the deadline; each
 * report uses up the pending cut.
 */
#include "engine/supervision/desktop_output_charge_limit_cut.h"

namespace voltaro {

void DesktopChargeLimitCut::observeOutput(std::optional<bool> outputOn, std::uint64_t generation, Date now)
{
    if (!outputOn.has_value() || *outputOn) {
        pending.reset();
        confirmedGeneration.reset();
        return;
    }
    if (pending && pending->generation == generation && now <= pending->deadline)
        confirmedGeneration = generation;
    pending.reset();
}

} // namespace voltaro
