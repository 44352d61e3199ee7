#pragma once

#include <optional>

namespace voltaro {

// Which voltage band confirms a verification step.
enum class PDVerificationTarget {
    attachedVoltage, // any voltage at all
    lowPower, // a 5 V class contract: 4500 <= mV < 6000
    fullPower, // a USB-PD contract above 6 V
};

// None when the voltage is missing, not finite or not above 0.
std::optional<bool> matches(PDVerificationTarget target, std::optional<double> millivolts);

enum class PDVerificationOutcome { timedOut, inconclusive, keepWaiting, confirmed };

// Judges a stream of adapter readings while one verification step waits for the dongle's output
// to change. Owned and updated by that step.
struct PDVerificationWindow {
    // The adapter contract as the readings give it: absent when no adapter details could be read.
    struct Contract {
        std::optional<double> millivolts;
        std::optional<double> watts;
    };

    double timeout = 0;
    PDVerificationTarget target = PDVerificationTarget::attachedVoltage;
    bool requiresExternalPower = false;
    bool requiresStableFullVoltage = false; // two matching samples 0.75 s to 3.0 s apart
    std::optional<double> previousMatch;
    // When set: no external power at all this long into the window ends it as inconclusive.
    std::optional<double> noPowerGiveUp = std::nullopt;
    bool sawExternalPower = false;

    PDVerificationOutcome evaluate(
        const std::optional<Contract>& contract, std::optional<bool> externalPower, double elapsed);
};

} // namespace voltaro
