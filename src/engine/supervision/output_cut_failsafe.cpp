#include "engine/supervision/output_cut_failsafe.h"

#include "common/global_voltaro_state.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "platform/runtime/clock.h"

#include <algorithm>
#include <utility>

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;
constexpr int kMaxTimerSeconds = 65535;
constexpr int kBriefCutOffSeconds = 30;
constexpr int kUnsureLetGoOffSeconds = 30;
// A report of the output this recent is the output as it is now, timer or not.
constexpr double kFreshOutputReportSeconds = 10.0;

// The engine pauses with the output cut. A buffered hold keeps the output on through the pause:
// nothing is cut there.
bool pauseCutsTheOutput(const ControlEngine& engine)
{
    return engine.controlEngineRunning.get() && engine.chargingIntentionallyPaused.get()
        && !engine.wasPausedWithPDMO1.get() && !GlobalVoltaroState::shared().manualSwitchModeEnabled.get()
        && !EngineProcessState::shared().hardwareModeActive;
}

bool mayHoldTheCut(const ControlEngine& engine)
{
    return pauseCutsTheOutput(engine) && engine.lastSentPIOCommand.get() == QString(dongle::kPIO20);
}

QStringList offTimerCommands(int offSeconds)
{
    return {QStringLiteral("AT+TMOF%1").arg(offSeconds), QStringLiteral("AT+TMON%1").arg(kMaxTimerSeconds),
        QString(dongle::kPWMT2)};
}

} // namespace

// A cut is only safe while someone watches it: the dongle gets an off-timer with every cut the
// engine holds ("off for this long, then on"), renewed while the link lasts. When the link goes
// (the laptop sleeps, the dongle drifts out of range or refuses us), the dongle switches the output
// back on by itself before the battery can fall below the allowed drop, instead of letting a
// plugged-in laptop run flat. The on-window that follows is the longest the dongle takes, so it
// never cuts again on its own; charging resumed by the engine clears the timer.
void ControlEngine::refreshOutputCutFailsafe(std::optional<int> offSeconds)
{
    if (!ble || !ble->isPeripheralConnected() || !ble->hasMessageSender())
        return;
    const std::uint64_t generation = ble->connectionGeneration();
    const double now = Clock::uptime();
    auto& processState = EngineProcessState::shared();
    if (!mayHoldTheCut(*this)) {
        // Charging resumed, or control came back to a new engine: no timer of ours may stay armed
        // in the dongle. A charge fail-safe window of the laptop dongle is its own timer and stays.
        outputCutFailsafeArmedUptime.reset();
        const bool chargeWindow = laptopActiveFailsafe.sentPWMT1 || laptopActiveFailsafe.ownsLiveWindow;
        if (!processState.outputCutTimerMayBeArmed || chargeWindow)
            return;
        // A USB-PD ramp owns the timer while it runs: its renegotiation cut may be queued or on the
        // air with its own off-timer, and clearing that timer behind it would leave the output off
        // should the dongle miss the ramp's output-on.
        if (hasDesktopPDRamp())
            return;
        // Only an output the dongle reports on, on this link, lets the timer go: a start the dongle
        // does not take leaves the timer to switch the output on.
        if (!outputGateReport || !outputGateReport->on || outputGateReport->generation != generation)
            return;
        // A report of the output on can be older than the timer's own switch-off: only power reaching
        // the host shows that the output is on now.
        if (batteryEngine->hostExternalPower() != std::optional<bool>(true) && !batteryEngine->isCharging())
            return;
        std::weak_ptr<ControlEngine> weak = weak_from_this();
        ble->enqueueGuardedMessages({QString(dongle::kPWMT0)},
            [weak, generation] {
                auto strong = weak.lock();
                return strong && strong->ble->connectionGeneration() == generation && !mayHoldTheCut(*strong)
                    && !strong->hasDesktopPDRamp() && !strong->laptopActiveFailsafe.sentPWMT1
                    && !strong->laptopActiveFailsafe.ownsLiveWindow;
            },
            {});
        processState.outputCutTimerMayBeArmed = false;
        VoltaroLogger::debug(QStringLiteral("Output cut released - clearing the dongle's off-timer"), kControl);
        return;
    }
    if (!offSeconds && outputCutFailsafeArmedUptime && outputCutFailsafeGeneration == generation
        && now - *outputCutFailsafeArmedUptime < kOutputCutFailsafeRenewal)
        return;
    const int off = std::clamp(offSeconds.value_or(static_cast<int>(kOutputCutFailsafeWindow)), 1, kMaxTimerSeconds);
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    ble->enqueueGuardedMessages(offTimerCommands(off),
        [weak, generation] {
            auto strong = weak.lock();
            return strong && strong->ble->connectionGeneration() == generation && mayHoldTheCut(*strong);
        },
        {});
    const bool first = !outputCutFailsafeArmedUptime || outputCutFailsafeGeneration != generation;
    outputCutFailsafeArmedUptime = now;
    outputCutFailsafeGeneration = generation;
    processState.outputCutTimerMayBeArmed = true;
    const QString line
        = QStringLiteral("Output cut held - the dongle switches itself back on in %1 s unless renewed").arg(off);
    if (first || offSeconds)
        VoltaroLogger::important(line, kControl);
    else
        VoltaroLogger::debug(line, kControl);
}

// A cut is never on the air without its timer: arming the off-timer switches the output off in the
// dongle itself, so whenever the link goes during the sequence the dongle is left either passing
// power or holding a cut that ends on its own. With the timer behind the cut, a link lost between
// the two (a reset, a drop, the laptop's sleep) would leave a cut that nothing switches on.
void ControlEngine::armOutputCutFailsafeAhead(bool direct)
{
    if (!ble || !ble->isPeripheralConnected() || !pauseCutsTheOutput(*this))
        return;
    const std::uint64_t generation = ble->connectionGeneration();
    const double now = Clock::uptime();
    if (outputCutFailsafeArmedUptime && outputCutFailsafeGeneration == generation
        && now - *outputCutFailsafeArmedUptime < kOutputCutFailsafeRenewal)
        return;
    const QStringList commands = offTimerCommands(static_cast<int>(kOutputCutFailsafeWindow));
    if (direct) {
        for (const QString& command : commands)
            ble->writeValue(command);
    } else {
        if (!ble->hasMessageSender())
            return;
        std::weak_ptr<ControlEngine> weak = weak_from_this();
        ble->enqueueGuardedMessages(commands,
            [weak, generation] {
                auto strong = weak.lock();
                return strong && strong->ble->connectionGeneration() == generation && pauseCutsTheOutput(*strong);
            },
            {});
    }
    outputCutFailsafeArmedUptime = now;
    outputCutFailsafeGeneration = generation;
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    VoltaroLogger::important(
        QStringLiteral("Output cut held - the dongle switches itself back on in %1 s unless renewed")
            .arg(static_cast<int>(kOutputCutFailsafeWindow)),
        kControl);
}

QStringList briefCutOffTimer()
{
    // Cleared, as a held cut's, once power reaches the host again.
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    return offTimerCommands(kBriefCutOffSeconds);
}

void leaveOutputPassingPower(ControlEngine& engine, const QString& why)
{
    const auto& ble = engine.ble;
    if (!ble || !ble->isPeripheralConnected())
        return;
    auto& processState = EngineProcessState::shared();
    // The timer goes first: cleared, it cannot cut the output later, and the output-on after it
    // holds whether or not the dongle ends a running timer on an output command.
    ble->writeValue(QString(dongle::kPWMT0));
    processState.outputCutTimerMayBeArmed = false;
    // The user's manual switch keeps the output as it shows it, and the dongle's own limiter decides
    // its own. Otherwise the output is switched on whatever was last sent: a cut of ours, or a start
    // the dongle did not take, both look like an unplug, and an output that is on stays on.
    const bool userOwnsTheOutput
        = GlobalVoltaroState::shared().manualSwitchModeEnabled.get() || processState.hardwareModeActive;
    if (!userOwnsTheOutput) {
        // A 5 V hold left by the check after a pause would keep the output off its USB-PD level.
        if (std::exchange(engine.postPauseFiveVoltHold, false) && !engine.effectivePassthroughState())
            ble->writeValue(QString(dongle::kVOLT0));
        ble->writeValue(QString(dongle::kPIO21));
    }
    VoltaroLogger::important(QStringLiteral("Letting go of the Voltaro (") + why
            + (userOwnsTheOutput ? QStringLiteral("): timer cleared, output left as it is")
                                 : QStringLiteral("): timer cleared, output on")),
        kControl);
}

void leaveOutputAfterPowerLoss(ControlEngine& engine)
{
    const auto& ble = engine.ble;
    if (!ble || !ble->isPeripheralConnected())
        return;
    // Power gone from the host while the dongle reports its output on, on this link: the loss is
    // upstream (an unplug), and the output is left on with no timer. Without that report the loss
    // may be a cut of ours or a start the dongle did not take, and an output-on it might not take
    // either would leave the laptop without power and nothing watching: the dongle's own timer
    // then switches the output on.
    // With a timer of ours armed, only a report from the last moments counts: an older one may
    // predate the timer switching the output off, and clearing that timer would leave the output off
    // for good.
    const auto& report = engine.outputGateReport;
    const bool timerMaySwitch = EngineProcessState::shared().outputCutTimerMayBeArmed;
    const bool outputOn = report && report->on && report->generation == ble->connectionGeneration()
        && (!timerMaySwitch || Clock::uptime() - report->uptime <= kFreshOutputReportSeconds);
    const bool userOwnsTheOutput = GlobalVoltaroState::shared().manualSwitchModeEnabled.get()
        || EngineProcessState::shared().hardwareModeActive;
    if (outputOn || userOwnsTheOutput) {
        leaveOutputPassingPower(engine, QStringLiteral("unplugged"));
        return;
    }
    for (const QString& command : offTimerCommands(kUnsureLetGoOffSeconds))
        ble->writeValue(command);
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    VoltaroLogger::important(
        QStringLiteral("Letting go of the Voltaro (power lost, output not reported on) - its own timer switches the "
                       "output on in %1 s")
            .arg(kUnsureLetGoOffSeconds),
        kControl);
}

} // namespace voltaro
