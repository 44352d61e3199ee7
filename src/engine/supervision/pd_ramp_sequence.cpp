/*
 * Drives a USB-PD ramp from output-on to proof of power. Each poll takes in the newest power
 * report, may ask once for an output cut, then lets the current phase wait, request commands or
 * end the ramp. Requested commands only lead to an awaiting phase; the next phase starts when
 * transmitted() hears of the write, so both calls need times from the same clock. An ending is
 * returned once, and later polls just answer waiting.
 */
#include "engine/supervision/pd_ramp_sequence.h"

namespace voltaro {

// The ramp begins in awaitingPD, where step() requests nothing, so the caller has to queue the
// first AT+PDMO2 itself.
PDRampSequence::PDRampSequence(double now, bool startsAtFullPower)
    : since(now)
    , startedAt(now)
    , startsAtFullPower(startsAtFullPower)
{
}

// Moving since also makes reports that arrived before the new phase stale.
void PDRampSequence::enter(Phase next, double now)
{
    phase = next;
    since = now;
}

PDRampSequence::StepResult PDRampSequence::step(const StepInput& input)
{
    const double now = input.now;
    if (phase == Phase::finished)
        return StepResult::waiting();
    if (!input.connected || input.abort) {
        phase = Phase::finished;
        return StepResult::aborted();
    }

    // A report counts once, and only when it arrived after the current phase began.
    if (input.sampleTime > since && input.sampleTime > lastSample) {
        lastSample = input.sampleTime;
        if (isGoodSample(input.watts, input.volts)) {
            goodSamples += 1;
            sawPDPower = true;
        } else {
            // Good reports must follow one another: good, weak, good leaves the count at 1, short
            // of the 2 needed. sawPDPower stays set and rules out the cut from then on.
            goodSamples = 0;
        }
    }

    const double inPhase = now - since;
    // A ramp that goes straight to full power measures its no-power time from entering fullPower,
    // since the negotiation there takes longer than the whole half-power path.
    const double noPowerClock = (phase == Phase::fullPower && startsAtFullPower) ? inPhase : now - startedAt;
    const double cutAfter = startsAtFullPower ? kDirectNoPowerCutAfter : kNoPowerCutAfter;
    // Tested ahead of the phase timeouts: a direct ramp reaches the cut and the fullPower timeout
    // both at 40 s, and the cut wins. cutSent allows it once, so a second silent 40 s fails the
    // ramp.
    if (!cutSent && !sawPDPower && noPowerClock >= cutAfter) {
        cutSent = true;
        enter(Phase::cutWait, now);
        return StepResult::cutOutput();
    }

    switch (phase) {
    case Phase::awaitingPD:
    case Phase::awaitingHalf:
    case Phase::awaitingFull:
        if (inPhase >= kPDTransmitTimeout) {
            phase = Phase::finished;
            return StepResult::failed();
        }
        return StepResult::waiting();

    case Phase::settlingPD:
        if (inPhase >= kSettleDuration) {
            enter(Phase::awaitingHalf, now);
            return StepResult::send({"AT+HALF1"});
        }
        return StepResult::waiting();

    case Phase::halfPower:
        if (goodSamples >= kGoodSamplesToConfirm) {
            if (input.wantHalf) {
                phase = Phase::finished;
                return StepResult::confirmed(true);
            }
            enter(Phase::holdingHalf, now);
            return StepResult::waiting();
        }
        if (inPhase >= kHalfPowerTimeout) {
            // Timeouts on attempts 1 and 2 lead to a retry, the third fails. A cut does not reset
            // the count.
            if (attempt >= kMaxHalfPowerAttempts) {
                phase = Phase::finished;
                return StepResult::failed();
            }
            enter(Phase::retryWait, now);
            attempt += 1;
        }
        return StepResult::waiting();

    case Phase::holdingHalf:
        if (input.wantHalf) {
            phase = Phase::finished;
            return StepResult::confirmed(true);
        }
        if (inPhase >= kHoldHalfDuration) {
            enter(Phase::awaitingFull, now);
            return StepResult::send({"AT+HALF0"});
        }
        return StepResult::waiting();

    case Phase::fullPower:
        // Checked before the good samples, so full power is not confirmed once half is wanted.
        if (input.wantHalf) {
            enter(Phase::awaitingHalf, now);
            return StepResult::send({"AT+HALF1"});
        }
        if (goodSamples >= kGoodSamplesToConfirm) {
            phase = Phase::finished;
            return StepResult::confirmed(false);
        }
        if (inPhase >= (startsAtFullPower ? kDirectFullPowerTimeout : kFullPowerTimeout)) {
            phase = Phase::finished;
            return StepResult::failed();
        }
        return StepResult::waiting();

    case Phase::retryWait:
        if (inPhase >= kRetryWait) {
            enter(Phase::awaitingPD, now);
            return StepResult::send({"AT+PIO21", "AT+PDMO2"});
        }
        return StepResult::waiting();

    case Phase::cutWait:
        if (inPhase >= kCutWait) {
            enter(Phase::awaitingPD, now);
            // A direct ramp goes from AT+PDMO2 straight to fullPower, so half power must be
            // switched off here.
            if (startsAtFullPower)
                return StepResult::send({"AT+HALF0", "AT+PIO21", "AT+PDMO2"});
            return StepResult::send({"AT+PIO21", "AT+PDMO2"});
        }
        return StepResult::waiting();

    case Phase::finished:
        break;
    }
    return StepResult::waiting();
}

// Timeouts of the measuring phases run from the write, not the request, so time spent queued is
// not charged to them.
void PDRampSequence::transmitted(const QString& command, double now)
{
    Phase next;
    if (phase == Phase::awaitingPD && command == QLatin1String("AT+PDMO2"))
        next = startsAtFullPower ? Phase::fullPower : Phase::settlingPD;
    else if (phase == Phase::awaitingHalf && command == QLatin1String("AT+HALF1"))
        next = Phase::halfPower;
    else if (phase == Phase::awaitingFull && command == QLatin1String("AT+HALF0"))
        next = Phase::fullPower;
    else
        return;
    enter(next, now);
    // Without this, the two samples that proved half power would confirm full power at the next
    // poll.
    goodSamples = 0;
}

QString pdRampPhaseName(PDRampSequence::Phase phase)
{
    using P = PDRampSequence::Phase;
    switch (phase) {
    case P::awaitingPD:
        return QStringLiteral("awaitingPD");
    case P::settlingPD:
        return QStringLiteral("settlingPD");
    case P::awaitingHalf:
        return QStringLiteral("awaitingHalf");
    case P::halfPower:
        return QStringLiteral("halfPower");
    case P::holdingHalf:
        return QStringLiteral("holdingHalf");
    case P::awaitingFull:
        return QStringLiteral("awaitingFull");
    case P::fullPower:
        return QStringLiteral("fullPower");
    case P::retryWait:
        return QStringLiteral("retryWait");
    case P::cutWait:
        return QStringLiteral("cutWait");
    case P::finished:
        return QStringLiteral("finished");
    }
    return {};
}

} // namespace voltaro
