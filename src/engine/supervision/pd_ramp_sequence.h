#pragma once

#include <QString>
#include <QStringList>

namespace voltaro {

// The laptop dongle's USB-PD power ramp as a pure state machine: output on, PD negotiation,
// optionally half power, and proof that the host draws PD-level power. It owns no timer and sends
// nothing; the engine polls `step` once a second and reports written ramp commands through
// `transmitted`. A reference type on purpose: queued ramp commands compare their ramp by identity.
class PDRampSequence {
public:
    enum class Phase {
        awaitingPD, // PIO21/PDMO2 requested, waiting for AT+PDMO2 to be written
        settlingPD, // PDMO2 written, letting the negotiation settle
        awaitingHalf, // AT+HALF1 requested
        halfPower, // HALF1 written, waiting for power
        holdingHalf, // half power confirmed, holding before going to full
        awaitingFull, // AT+HALF0 requested
        fullPower, // full power negotiated, waiting for power
        retryWait, // pause before another attempt
        cutWait, // the output cut was requested; pause before restarting
        finished, // terminal
    };

    struct StepResult {
        enum class Kind { send, confirmed, waiting, aborted, failed, cutOutput };
        Kind kind = Kind::waiting;
        QStringList commands; // send only
        bool half = false; // confirmed only

        static StepResult send(QStringList commands) { return {Kind::send, std::move(commands), false}; }
        static StepResult confirmed(bool half) { return {Kind::confirmed, {}, half}; }
        static StepResult waiting() { return {Kind::waiting, {}, false}; }
        static StepResult aborted() { return {Kind::aborted, {}, false}; }
        static StepResult failed() { return {Kind::failed, {}, false}; }
        static StepResult cutOutput() { return {Kind::cutOutput, {}, false}; }
        bool operator==(const StepResult&) const = default;
    };

    // What one poll knows. Times are seconds since 1970; `sampleTime` is when the power report
    // behind `watts` and `volts` arrived.
    struct StepInput {
        bool wantHalf = false;
        bool abort = false;
        bool connected = true;
        double now = 0;
        double sampleTime = 0;
        double watts = 0;
        double volts = 0;
    };

    PDRampSequence(double now, bool startsAtFullPower);

    StepResult step(const StepInput& input);
    // A ramp command was just written to the dongle; commands that do not fit the phase are ignored.
    void transmitted(const QString& command, double now);

    // 5.0 W itself counts, 6.0 V itself does not.
    static bool isGoodSample(double watts, double volts) { return watts >= 5.0 && volts > 6.0; }

    static constexpr double kPDTransmitTimeout = 15.0;
    static constexpr double kSettleDuration = 1.0;
    static constexpr double kHalfPowerTimeout = 10.0;
    static constexpr double kHoldHalfDuration = 20.0;
    static constexpr double kFullPowerTimeout = 15.0;
    static constexpr double kDirectFullPowerTimeout = 40.0;
    static constexpr double kRetryWait = 5.0;
    static constexpr double kCutWait = 0.5;
    static constexpr double kNoPowerCutAfter = 30.0;
    static constexpr double kDirectNoPowerCutAfter = 40.0;
    static constexpr int kMaxHalfPowerAttempts = 3;
    static constexpr int kGoodSamplesToConfirm = 2;

    Phase phase = Phase::awaitingPD;
    double since = 0;
    const double startedAt;
    const bool startsAtFullPower;
    bool cutSent = false;
    bool sawPDPower = false;
    int attempt = 1;
    double lastSample = 0;
    int goodSamples = 0;

private:
    void enter(Phase next, double now);
};

// The case name, for logs and test messages.
QString pdRampPhaseName(PDRampSequence::Phase phase);

} // namespace voltaro
