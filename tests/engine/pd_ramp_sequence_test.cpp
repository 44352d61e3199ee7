/*
 * Checks the timing and command rules of a power ramp and, at the end, the reset of the
 * post-switch check. A ramp gets its time as plain numbers: step() takes the current facts and
 * answers with one result, and a command it hands out moves the phase on only when transmitted()
 * reports it. The table tests write the ramp's fields to put it straight into a phase, while the
 * longer tests walk it there by alternating the two calls. The last test works on a shared state
 * object with a scheduled timer, so it runs on a fixture with virtual time.
 */
#include "engine/core/control_engine.h"
#include "engine/supervision/pd_ramp_sequence.h"
#include "engine/supervision/post_switch_state.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>
#include <ostream>

namespace voltaro {

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// the printed type and outside the anonymous one. With it, a failed comparison reads like
// "send(AT+HALF1)" or "confirmed(half: 1)".
void PrintTo(const PDRampSequence::StepResult& result, std::ostream* os)
{
    // The enumerator's integer value is the index, so the names must keep the order of Kind, and a
    // kind added at the end needs an entry here or the read runs past the array.
    static const char* const kinds[] = {"send", "confirmed", "waiting", "aborted", "failed", "cutOutput"};
    *os << kinds[static_cast<int>(result.kind)];
    if (result.kind == PDRampSequence::StepResult::Kind::send)
        *os << "(" << result.commands.join(", ").toStdString() << ")";
    if (result.kind == PDRampSequence::StepResult::Kind::confirmed)
        *os << "(half: " << result.half << ")";
}

namespace {

using Phase = PDRampSequence::Phase;
using Result = PDRampSequence::StepResult;

// A start far from zero keeps the default sample time of 0 well before any phase, so a ramp
// without a report has no sample to count.
constexpr double kStart = 1'000'000.0;

// Drives one ramp in time order; `at` is seconds since the ramp started.
struct RampDriver {
    explicit RampDriver(bool startsAtFullPower = false)
        : ramp(kStart, startsAtFullPower)
    {
    }

    // The result only says what to do. After a send the test has to call transmitted() itself,
    // otherwise the ramp stays in its awaiting phase until that times out.
    Result step(double at, bool wantHalf = false)
    {
        // The second and third values are the abort request and the link state, fixed here to a
        // connected ramp that nobody aborts. The last report is passed again on every step until
        // report() replaces it.
        return ramp.step({wantHalf, false, true, kStart + at, sampleTime, watts, volts});
    }
    // A new power report arriving at `at`.
    void report(double at, double w, double v)
    {
        sampleTime = kStart + at;
        watts = w;
        volts = v;
    }
    void transmitted(const char* command, double at) { ramp.transmitted(QString::fromLatin1(command), kStart + at); }

    PDRampSequence ramp;
    double sampleTime = 0;
    double watts = 0;
    double volts = 0;
};

TEST(PDRampSequenceTest, GoodSampleBoundaries)
{
    // The second value must be above 6.0, so 6.0 itself fails and 6.01 passes, while the first may
    // equal 5.0. A high second value does not make up for 4.99 in the first.
    EXPECT_FALSE(PDRampSequence::isGoodSample(5.0, 6.0));
    EXPECT_TRUE(PDRampSequence::isGoodSample(5.0, 6.01));
    EXPECT_FALSE(PDRampSequence::isGoodSample(4.99, 20.0));
}

// Each row: a ramp brought into a phase, then one step at a given time into the phase.
struct PhaseRow {
    const char* name;
    Phase phase;
    bool startsAtFullPower;
    // Seconds since the phase began, not since the ramp started.
    double inPhase;
    bool wantHalf;
    int goodSamples;
    // Number of the running half-power attempt; a timeout on attempt 3 ends the ramp instead of
    // retrying.
    int attempt;
    Result expected;
    Phase after;
};

class PDRampPhaseTableTest : public ::testing::TestWithParam<PhaseRow> { };

TEST_P(PDRampPhaseTableTest, StepActsOnPhase)
{
    // The fields are set by hand after construction, so a row needs no valid history and can test
    // a phase alone.
    const PhaseRow& row = GetParam();
    PDRampSequence ramp(kStart, row.startsAtFullPower);
    ramp.phase = row.phase;
    // The phase starts one second after the ramp, so a limit wrongly counted from the ramp start
    // would show up in the rows that sit just below a boundary.
    ramp.since = kStart + 1.0;
    ramp.goodSamples = row.goodSamples;
    ramp.attempt = row.attempt;
    ramp.sawPDPower = true; // keep the no-power cut out of the phase table
    // Sample time, watts and volts are 0, so this step brings no new report and the row's
    // goodSamples decides.
    const Result result = ramp.step({row.wantHalf, false, true, ramp.since + row.inPhase, 0, 0, 0});
    EXPECT_EQ(result, row.expected) << row.name;
    // Comparing names instead of enum values makes a failure readable.
    EXPECT_EQ(pdRampPhaseName(ramp.phase), pdRampPhaseName(row.after)) << row.name;
}

// Limits come in pairs around the boundary where it matters: settlingPD waits at 0.9 s and sends
// at 1.0 s, holdingHalf holds at 19.9 s and sends at 20.0 s. The same two good samples give
// different ends: halfPower confirms at 3.0 s if half is wanted, and otherwise moves to
// holdingHalf on its way to full. A ramp that starts at full power gets 40 s in fullPower, one
// that came through half only 15 s.
INSTANTIATE_TEST_SUITE_P(Table, PDRampPhaseTableTest,
    ::testing::Values(PhaseRow {"awaitingPD times out", Phase::awaitingPD, false, 15.0, false, 0, 1, Result::failed(),
                          Phase::finished},
        PhaseRow {
            "awaitingPD waits", Phase::awaitingPD, false, 14.9, false, 0, 1, Result::waiting(), Phase::awaitingPD},
        PhaseRow {"settlingPD at exactly 1 s", Phase::settlingPD, false, 1.0, false, 0, 1, Result::send({"AT+HALF1"}),
            Phase::awaitingHalf},
        PhaseRow {"settlingPD waits", Phase::settlingPD, false, 0.9, false, 0, 1, Result::waiting(), Phase::settlingPD},
        PhaseRow {
            "awaitingHalf times out", Phase::awaitingHalf, false, 15.0, false, 0, 1, Result::failed(), Phase::finished},
        PhaseRow {"halfPower confirms half", Phase::halfPower, false, 3.0, true, 2, 1, Result::confirmed(true),
            Phase::finished},
        PhaseRow {"halfPower holds for full", Phase::halfPower, false, 3.0, false, 2, 1, Result::waiting(),
            Phase::holdingHalf},
        PhaseRow {"halfPower third timeout fails", Phase::halfPower, false, 10.0, false, 0, 3, Result::failed(),
            Phase::finished},
        PhaseRow {"halfPower timeout retries", Phase::halfPower, false, 10.0, false, 0, 2, Result::waiting(),
            Phase::retryWait},
        PhaseRow {"holdingHalf confirms once half is wanted", Phase::holdingHalf, false, 0.5, true, 0, 1,
            Result::confirmed(true), Phase::finished},
        PhaseRow {"holdingHalf goes to full", Phase::holdingHalf, false, 20.0, false, 0, 1, Result::send({"AT+HALF0"}),
            Phase::awaitingFull},
        PhaseRow {
            "holdingHalf holds", Phase::holdingHalf, false, 19.9, false, 0, 1, Result::waiting(), Phase::holdingHalf},
        PhaseRow {
            "awaitingFull times out", Phase::awaitingFull, false, 15.0, false, 0, 1, Result::failed(), Phase::finished},
        PhaseRow {"fullPower switches to half at once", Phase::fullPower, false, 0.0, true, 2, 1,
            Result::send({"AT+HALF1"}), Phase::awaitingHalf},
        PhaseRow {"fullPower confirms full", Phase::fullPower, false, 2.0, false, 2, 1, Result::confirmed(false),
            Phase::finished},
        PhaseRow {"fullPower via half times out at 15 s", Phase::fullPower, false, 15.0, false, 0, 1, Result::failed(),
            Phase::finished},
        PhaseRow {"direct fullPower still waits at 15 s", Phase::fullPower, true, 15.0, false, 0, 1, Result::waiting(),
            Phase::fullPower},
        PhaseRow {"direct fullPower times out at 40 s", Phase::fullPower, true, 40.0, false, 0, 1, Result::failed(),
            Phase::finished},
        PhaseRow {"retryWait restarts", Phase::retryWait, false, 5.0, false, 0, 2,
            Result::send({"AT+PIO21", "AT+PDMO2"}), Phase::awaitingPD},
        PhaseRow {"cutWait restarts", Phase::cutWait, false, 0.5, false, 0, 1, Result::send({"AT+PIO21", "AT+PDMO2"}),
            Phase::awaitingPD},
        PhaseRow {"direct cutWait restarts with HALF0", Phase::cutWait, true, 0.5, false, 0, 1,
            Result::send({"AT+HALF0", "AT+PIO21", "AT+PDMO2"}), Phase::awaitingPD},
        PhaseRow {"cutWait waits", Phase::cutWait, false, 0.4, false, 0, 1, Result::waiting(), Phase::cutWait},
        PhaseRow {"finished stays", Phase::finished, false, 100.0, false, 0, 1, Result::waiting(), Phase::finished}));

struct TransmitRow {
    Phase phase;
    bool startsAtFullPower;
    const char* command;
    Phase after;
    // True when the command is the one the phase waits for; the sample count is then cleared
    // together with the phase start.
    bool resetsSince;
};

TEST(PDRampSequenceTest, TransmittedTable)
{
    // A command counts only in the phase that waits for it and only on an exact match: AT+PDMO2
    // with a trailing space changes nothing, nor does AT+PDMO2 repeated in settlingPD. From
    // awaitingPD the start mode picks the next phase, settlingPD or directly fullPower.
    const TransmitRow rows[] = {
        {Phase::awaitingPD, false, "AT+PDMO2", Phase::settlingPD, true},
        {Phase::awaitingPD, true, "AT+PDMO2", Phase::fullPower, true},
        {Phase::awaitingHalf, false, "AT+HALF1", Phase::halfPower, true},
        {Phase::awaitingFull, false, "AT+HALF0", Phase::fullPower, true},
        {Phase::awaitingPD, false, "AT+HALF1", Phase::awaitingPD, false},
        {Phase::awaitingPD, false, "AT+PIO21", Phase::awaitingPD, false},
        {Phase::awaitingHalf, false, "AT+HALF0", Phase::awaitingHalf, false},
        {Phase::settlingPD, false, "AT+PDMO2", Phase::settlingPD, false},
        {Phase::awaitingPD, false, "AT+PDMO2 ", Phase::awaitingPD, false},
    };
    for (const TransmitRow& row : rows) {
        PDRampSequence ramp(kStart, row.startsAtFullPower);
        ramp.phase = row.phase;
        // Nonzero, so that a cleared count can be told from one left alone.
        ramp.goodSamples = 1;
        ramp.lastSample = kStart + 0.5;
        ramp.transmitted(QString::fromLatin1(row.command), kStart + 3.0);
        SCOPED_TRACE(row.command);
        EXPECT_EQ(pdRampPhaseName(ramp.phase), pdRampPhaseName(row.after));
        // The phase clock starts at the time given to transmitted(), here 3.0 s, and stays at the
        // ramp start for an ignored command.
        EXPECT_EQ(ramp.since, row.resetsSince ? kStart + 3.0 : kStart);
        EXPECT_EQ(ramp.goodSamples, row.resetsSince ? 0 : 1);
        // The stamp of the last sample survives in both cases, even where the count is cleared.
        EXPECT_EQ(ramp.lastSample, kStart + 0.5);
    }
}

TEST(PDRampSequenceTest, NormalRampToFullPower)
{
    RampDriver d;
    EXPECT_EQ(d.step(1), Result::waiting());
    d.transmitted("AT+PDMO2", 1.2);
    // AT+PDMO2 went out at 1.2 s, so the 1 s of settling ends exactly here.
    EXPECT_EQ(d.step(2.2), Result::send({"AT+HALF1"}));
    d.transmitted("AT+HALF1", 2.4);
    d.report(3.0, 15.0, 9.0);
    EXPECT_EQ(d.step(3.4), Result::waiting());
    d.report(4.0, 15.0, 9.0);
    // This step counts the second good report and leaves halfPower at once. Full power is wanted,
    // so it answers waiting rather than confirmed, and the hold starts at 4.4 s.
    EXPECT_EQ(d.step(4.4), Result::waiting());
    EXPECT_EQ(d.ramp.phase, Phase::holdingHalf);
    EXPECT_EQ(d.step(24.3), Result::waiting());
    // 4.4 s plus the 20 s hold; the step at 24.3 s was still too early.
    EXPECT_EQ(d.step(24.4), Result::send({"AT+HALF0"}));
    d.transmitted("AT+HALF0", 24.6);
    d.report(25.0, 45.0, 20.0);
    EXPECT_EQ(d.step(25.6), Result::waiting());
    d.report(26.0, 45.0, 20.0);
    // The count began anew with fullPower, so the reports at 25.0 s and 26.0 s are the two it
    // needs; the half-power reports do not help.
    EXPECT_EQ(d.step(26.6), Result::confirmed(false));
    EXPECT_EQ(d.step(27.6), Result::waiting()) << "finished is terminal";
}

TEST(PDRampSequenceTest, SampleCountsOnceAndOnlyAfterPhaseStart)
{
    RampDriver d;
    d.transmitted("AT+PDMO2", 0.5);
    // The result is not checked, but the step is needed: it moves the ramp to awaitingHalf, where
    // the next transmitted() takes effect.
    d.step(1.5);
    d.transmitted("AT+HALF1", 2.0);
    // A good report from before the phase began is ignored.
    d.report(1.9, 20.0, 9.0);
    d.step(2.5);
    EXPECT_EQ(d.ramp.goodSamples, 0);
    // The same report stamp fed three times counts once.
    d.report(3.0, 20.0, 9.0);
    d.step(3.1);
    d.step(3.2);
    // Half is wanted here, so a second counted sample would have confirmed the ramp; waiting shows
    // that the repeats did not count.
    EXPECT_EQ(d.step(3.3, true), Result::waiting());
    EXPECT_EQ(d.ramp.goodSamples, 1);
    // A bad report in between resets the count.
    d.report(4.0, 1.0, 5.0);
    d.step(4.1, true);
    d.report(5.0, 20.0, 9.0);
    EXPECT_EQ(d.step(5.1, true), Result::waiting());
    d.report(6.0, 20.0, 9.0);
    // The reports at 5.0 s and 6.0 s are the two in a row. Without the reset, the one from 3.0 s
    // would have confirmed the ramp already at 5.1 s.
    EXPECT_EQ(d.step(6.1, true), Result::confirmed(true));
}

TEST(PDRampSequenceTest, HalfPowerRetriesThenFails)
{
    RampDriver d;
    d.transmitted("AT+PDMO2", 0.0);
    double t = 1.0;
    // Each round starts with the end of settling at t, which is 1, 17 and 33 s, so the last
    // failure comes at 43 s.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(d.step(t), Result::send({"AT+HALF1"}));
        d.transmitted("AT+HALF1", t);
        // Keep the no-power cut out of this path: the host saw PD power once.
        d.ramp.sawPDPower = true;
        if (attempt == 3) {
            EXPECT_EQ(d.step(t + 10.0), Result::failed());
            break;
        }
        EXPECT_EQ(d.step(t + 10.0), Result::waiting());
        EXPECT_EQ(d.ramp.phase, Phase::retryWait);
        // The count goes up when the attempt times out, not when the restart is sent 5 s later.
        EXPECT_EQ(d.ramp.attempt, attempt + 1);
        EXPECT_EQ(d.step(t + 15.0), Result::send({"AT+PIO21", "AT+PDMO2"}));
        d.transmitted("AT+PDMO2", t + 15.0);
        // 15 s for the timeout and the retry wait, plus 1 s of settling after the new AT+PDMO2.
        t += 16.0;
    }
}

TEST(PDRampSequenceTest, NoPowerCutHappensOnceAfter30Seconds)
{
    RampDriver d;
    d.transmitted("AT+PDMO2", 0.0);
    EXPECT_EQ(d.step(1.0), Result::send({"AT+HALF1"}));
    d.transmitted("AT+HALF1", 1.0);
    EXPECT_EQ(d.step(10.0), Result::waiting());
    // 10 s after AT+HALF1 was sent, the first attempt times out.
    EXPECT_EQ(d.step(11.0), Result::waiting()); // retryWait
    EXPECT_EQ(d.step(16.0), Result::send({"AT+PIO21", "AT+PDMO2"}));
    d.transmitted("AT+PDMO2", 16.0);
    EXPECT_EQ(d.step(17.0), Result::send({"AT+HALF1"}));
    d.transmitted("AT+HALF1", 17.0);
    // 12.9 s after the second AT+HALF1, so this step also ends that attempt and answers waiting;
    // the cut is still 0.1 s away.
    EXPECT_EQ(d.step(29.9), Result::waiting());
    // The cut follows the time since the ramp began, not the age of the current phase, and
    // interrupts whichever phase is running.
    EXPECT_EQ(d.step(30.0), Result::cutOutput());
    EXPECT_EQ(d.step(30.4), Result::waiting());
    EXPECT_EQ(d.step(30.5), Result::send({"AT+PIO21", "AT+PDMO2"}));
    d.transmitted("AT+PDMO2", 30.5);
    EXPECT_EQ(d.step(31.5), Result::send({"AT+HALF1"}));
    d.transmitted("AT+HALF1", 31.5);
    // No second cut, however long the ramp goes without power.
    for (double t = 32.0; t < 70.0; t += 1.0) {
        // The loop plays the sender and reports each awaited command as transmitted in the same
        // second. If the attempts were counted anew after the cut, the timeouts would fall at 42,
        // 58 and 74 s and the loop would end without a failure.
        const Result r = d.step(t);
        ASSERT_NE(r, Result::cutOutput()) << t;
        if (r == Result::failed())
            return;
        // A restart is a list that ends with AT+PDMO2, so the last entry is the one to report. The
        // kind is tested first because last() needs a list that is not empty.
        if (r.kind == Result::Kind::send && r.commands.last() == "AT+PDMO2")
            d.transmitted("AT+PDMO2", t);
        if (r.kind == Result::Kind::send && r.commands.last() == "AT+HALF1")
            d.transmitted("AT+HALF1", t);
    }
    FAIL() << "the ramp should have failed on its time limits";
}

TEST(PDRampSequenceTest, DirectFullPowerCutCountsFromEnteringFullPower)
{
    RampDriver d(true);
    EXPECT_EQ(d.step(10.0), Result::waiting());
    // A ramp that starts at full power skips settling and half power, so fullPower begins at 12.0
    // s and its 40 s end at 52.0 s.
    d.transmitted("AT+PDMO2", 12.0);
    EXPECT_EQ(d.step(51.9), Result::waiting()) << "40 s since the start, but not since entering fullPower";
    // Without any good sample the cut precedes the 40 s failure of the phase.
    EXPECT_EQ(d.step(52.0), Result::cutOutput());
    EXPECT_EQ(d.step(52.5), Result::send({"AT+HALF0", "AT+PIO21", "AT+PDMO2"}));
}

TEST(PDRampSequenceTest, DisconnectOrAbortEndsTheRampMidPhase)
{
    struct Case {
        bool abort;
        bool connected;
    };
    // One case loses the link without an abort, the other aborts on a live link, so each cause has
    // to end the ramp by itself.
    for (const Case c : {Case {false, false}, Case {true, true}}) {
        PDRampSequence ramp(kStart, false);
        ramp.transmitted("AT+PDMO2", kStart);
        EXPECT_EQ(ramp.step({false, c.abort, c.connected, kStart + 0.5, 0, 0, 0}), Result::aborted());
        EXPECT_EQ(ramp.phase, Phase::finished);
        // Aborted is reported once. By now 1.5 s have passed since AT+PDMO2, so a ramp still in
        // settlingPD would send AT+HALF1 here.
        EXPECT_EQ(ramp.step({false, false, true, kStart + 1.5, 0, 0, 0}), Result::waiting());
    }
}

} // namespace
} // namespace voltaro

namespace voltaro {
namespace {

using PostSwitchStateTest = test::VirtualTimeTest;

TEST_F(PostSwitchStateTest, ResetStopsTheCheckAndKeepsItsMeasurements)
{
    PostSwitchState& state = PostSwitchState::shared();
    bool fired = false;
    // The callback holds a reference to a local variable, so the timer must not outlive this test.
    state.timer = Timer::scheduled(5.0, false, [&fired] { fired = true; });
    state.start = Clock::now();
    state.retried = true;
    state.targetPdmo = 2;
    state.emaVoltage = 19.5;
    const Date updated = Clock::now();
    state.lastUpdateAt = updated;

    ControlEngine::resetPostSwitchState();
    // Twice the timer's 5 s, so a timer that was dropped from the state but still running would
    // fire here.
    advance(10.0);
    EXPECT_FALSE(fired);
    EXPECT_FALSE(state.timer);
    EXPECT_FALSE(state.start.has_value());
    EXPECT_FALSE(state.retried);
    // The reset ends the check itself, its timer, start and retry flag, and leaves the target and
    // the measured values as they were.
    EXPECT_EQ(state.targetPdmo, 2);
    EXPECT_EQ(state.emaVoltage, 19.5);
    EXPECT_EQ(state.lastUpdateAt, updated);
}

} // namespace
} // namespace voltaro
