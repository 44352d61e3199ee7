/*
 * Decides, one adapter reading at a time, whether a verification step has reached its target
 * voltage. evaluate() carries state between calls in previousMatch and sawExternalPower, so each
 * step needs a fresh window and must pass elapsed times in increasing order.
 */
#include "battery/pd_verification_window.h"

#include <cmath>

namespace voltaro {

std::optional<bool> matches(PDVerificationTarget target, std::optional<double> millivolts)
{
    if (!millivolts || !std::isfinite(*millivolts) || *millivolts <= 0)
        return std::nullopt;
    const double mv = *millivolts;
    switch (target) {
    case PDVerificationTarget::attachedVoltage:
        return true;
    case PDVerificationTarget::lowPower:
        // The bands leave 6000 mV itself out of both: 5999 is low power, 6001 is full power, and
        // 6000 matches neither.
        return mv >= 4500 && mv < 6000;
    case PDVerificationTarget::fullPower:
        return mv > 6000;
    }
    return std::nullopt;
}

PDVerificationOutcome PDVerificationWindow::evaluate(
    const std::optional<Contract>& contract, std::optional<bool> externalPower, double elapsed)
{
    const bool counts = requiresExternalPower ? (externalPower == true && contract.has_value()) : contract.has_value();
    std::optional<bool> match;
    // counts implies that contract holds a value, which is what allows the dereference. Otherwise
    // match stays unset, meaning unknown rather than wrong.
    if (counts && contract->millivolts)
        match = matches(target, contract->millivolts);

    if (externalPower == true)
        sawExternalPower = true;
    // Tested before the match, so a sample at or past the timeout can no longer confirm. A
    // readable voltage outside the band gives timedOut; anything else is inconclusive.
    if (elapsed >= timeout)
        return match == false ? PDVerificationOutcome::timedOut : PDVerificationOutcome::inconclusive;
    // External power seen even once disables this early exit for the rest of the window, and an
    // unknown state does not trigger it.
    if (noPowerGiveUp && !sawExternalPower && externalPower == false && elapsed >= *noPowerGiveUp)
        return PDVerificationOutcome::inconclusive;
    if (match != true) {
        // A wrong or unreadable sample breaks the pair, so the two matches must be consecutive.
        previousMatch.reset();
        return PDVerificationOutcome::keepWaiting;
    }
    if (!requiresStableFullVoltage)
        return PDVerificationOutcome::confirmed;
    if (!previousMatch) {
        previousMatch = elapsed;
        return PDVerificationOutcome::keepWaiting;
    }
    const double gap = elapsed - *previousMatch;
    if (gap >= 0.75 && gap <= 3.0)
        return PDVerificationOutcome::confirmed;
    // The newest match becomes the reference. Matches at 1.0 and 1.5 are 0.5 apart and keep
    // waiting; one at 2.5 is then 1.0 after 1.5 and confirms.
    previousMatch = elapsed;
    return PDVerificationOutcome::keepWaiting;
}

} // namespace voltaro
