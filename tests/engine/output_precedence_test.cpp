// The one order of precedence for the dongle's output, from the figures: each authority holds the
// output against every one below it, and the floor against all of them.
#include "engine/decision/output_precedence.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

TEST(OutputPrecedenceTest, TheHighestAuthoritySpeakingHoldsTheOutput)
{
    using A = OutputAuthority;
    struct Case {
        const char* what;
        OutputPrecedenceInputs in;
        OutputAuthority authority;
        // No value means that the output is left to the dongle's limiter: the user's switch still
        // holds the authority, but orders neither on nor off.
        std::optional<bool> on;
    };
    // Every authority speaks here, and the switch, the stop and the time-off all want the output
    // off, so an output that is on can only come from the floor.
    const OutputPrecedenceInputs everyone {.floorHolds = true,
        .manualSwitch = true,
        .manualSwitchOn = false,
        .hardwareLimiter = false,
        .stopped = true,
        .schedulerHoldsOff = true,
        .schedulerCharges = false,
        .decisionCharges = false};
    // Takes the inputs by value, so each variant is a changed copy and its base stays usable for
    // other rows.
    auto without = [](OutputPrecedenceInputs in, auto change) {
        change(in);
        return in;
    };
    // Each step silences the highest authority still speaking and so uncovers the next: floor,
    // switch, stop, time-off, and at the end the charge decision.
    const auto noFloor = without(everyone, [](auto& in) { in.floorHolds = false; });
    const auto noSwitch = without(noFloor, [](auto& in) { in.manualSwitch = false; });
    const auto noStop = without(noSwitch, [](auto& in) { in.stopped = false; });
    const auto noTimeOff = without(noStop, [](auto& in) { in.schedulerHoldsOff = false; });
    const Case cases[] = {
        {"the floor against a switch held off, a stop and the scheduler's time-off", everyone, A::batteryFloor, true},
        {"the user's switch against a stop", noFloor, A::userSwitch, false},
        {"the user's switch switched on against a stop",
            without(noFloor, [](auto& in) { in.manualSwitchOn = true; }), A::userSwitch, true},
        {"the dongle's own limiter decides itself",
            without(noFloor, [](auto& in) { in.hardwareLimiter = true; }), A::userSwitch, std::nullopt},
        {"a stop against the scheduler", noSwitch, A::stop, false},
        {"the scheduler's time-off against a decision to charge",
            without(noStop, [](auto& in) { in.decisionCharges = true; }), A::scheduler, false},
        {"the scheduler's top-up", without(noTimeOff, [](auto& in) { in.schedulerCharges = true; }), A::scheduler,
            true},
        {"the charge decision when nothing above it speaks", noTimeOff, A::chargeDecision, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OutputClaim claim = outputPrecedence(c.in);
        // The output alone would not do: a stop, a time-off and a decision not to charge all give
        // off, and the authority tells them apart.
        EXPECT_EQ(claim.authority, c.authority) << outputAuthorityName(claim.authority);
        EXPECT_EQ(claim.outputOn, c.on);
    }
}

} // namespace
