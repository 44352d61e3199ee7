/*
 * Decides whether the scheduler may speak for the connected device, and sends its state out as one
 * status notification. The status starts with values that are present every time, then gains a
 * summary, a notice and a resume binding where their conditions hold, so an absent key means that
 * there is nothing to offer. Both kinds of binding rest on the same chain of tests, in which the
 * first failure gives an empty result.
 */
#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "platform/runtime/clock.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/linked_control_engine.h"
#include "scheduler/scheduler_host.h"

#include <QCoreApplication>
#include <QThread>

namespace voltaro {

// The engine the scheduler may speak for: the connection service's own, running, with its first
// answers in, on a settled link to the selected device's dongle, and with nothing else (a firmware
// update, the manual switch, the hardware limiter, a fleet stop) in charge of the output.
std::optional<ChargingSchedulerEngine::EngineBinding> ChargingSchedulerEngine::currentEngineBinding() const
{
    // Off the application's thread the answer is empty, because the state read below belongs to
    // that thread. Without an application object the test is skipped.
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        return std::nullopt;
    if (!controlEngine_ || !controlEngine_->exists())
        return std::nullopt;
    // An engine kept here from an earlier connection has a different serial and is turned away,
    // even if it still runs.
    const auto serviceEngine = host_->connectionServiceEngineSerial();
    if (!serviceEngine || *serviceEngine != controlEngine_->serial())
        return std::nullopt;
    if (!controlEngine_->isRunning() || !controlEngine_->initialQueriesComplete())
        return std::nullopt;
    const auto link = host_->dongleLink();
    if (!link.connected || link.connectionInProgress || link.intentionalDisconnect || !link.identifier)
        return std::nullopt;
    auto& state = GlobalVoltaroState::shared();
    if (state.engineHandshakePending.get())
        return std::nullopt;
    if (host_->firmwareUpdateInProgress())
        return std::nullopt;
    if (controlEngine_->isSilentReconnecting())
        return std::nullopt;
    if (state.manualSwitchModeEnabled.get())
        return std::nullopt;
    if (host_->isHardwareLimiterActive())
        return std::nullopt;
    if (controlEngine_->isFleetStopActive())
        return std::nullopt;
    // The engine's own index, not the clamped selection.
    const int index = controlEngine_->currentSelectedDevice();
    const auto& settings = SettingsStore::shared().settings();
    // The negative test comes before the cast to an unsigned type. An index beyond the end of the
    // list gives no binding either.
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return std::nullopt;
    const auto& record = settings[static_cast<std::size_t>(index)];
    // The selection can point to one device while the link is still with another; then neither may
    // be used.
    if (!record.deviceAddress || *record.deviceAddress != *link.identifier)
        return std::nullopt;
    if (!record.chargingSchedulerEnabled)
        return std::nullopt;
    return EngineBinding {controlEngine_->serial(), *link.identifier};
}

std::optional<SchedulerResumeBinding> ChargingSchedulerEngine::currentResumeBinding() const
{
    // There are two states to resume from: a forced stop, or a schedule that is pending. Otherwise
    // there is no binding.
    const bool stopped = schedulerStoppedForcefully();
    if (!stopped && !schedulerPending_)
        return std::nullopt;
    const auto engine = currentEngineBinding();
    if (!engine)
        return std::nullopt;
    const Date now = Clock::now();
    // A pause without an end time does not expire here, while one that ends exactly now already
    // has. The end time is ignored when the scheduler is only pending.
    const auto until = schedulerPauseUntil();
    if (stopped && until && *until <= now)
        return std::nullopt; // expired: the next check clears it
    const auto next = findNextScheduleInfo(false, std::nullopt);
    // The start must be strictly in the future; one exactly at this moment is no longer offered.
    if (!next || !(next->date > now))
        return std::nullopt;
    SchedulerResumeBinding binding;
    binding.engine = engine->engine;
    binding.device = engine->device;
    // Link generation and resume revision go along with the target, so that two bindings for the
    // same start can still be told apart.
    binding.generation = host_->dongleLink().connectionGeneration;
    binding.pauseRevision = resumeRevision_;
    binding.paused = stopped;
    binding.target = next->date;
    binding.base = next->schedule.baseLevel;
    binding.topup = next->schedule.topupLevel;
    binding.oneTime = next->schedule.onlyOneTime;
    binding.basicPower = next->schedule.forcePDMode1;
    return binding;
}

void ChargingSchedulerEngine::publishSchedulerStatus()
{
    const auto next = findNextScheduleInfo(false, std::nullopt);
    // Zero also stands for no schedule, so the tests below ask for the schedule itself as well.
    const std::int64_t T = next ? next->timeUntil : 0;
    const std::int64_t countdown = secondsUntilTopUpStart();
    const bool stopped = schedulerStoppedForcefully();
    // A forced stop hides the phase from listeners without changing the stored one.
    const QString phase = stopped ? QStringLiteral("manualOverride") : phaseName(currentPhase_);

    UserInfo status;
    status.set(QStringLiteral("active"), schedulerActive_);
    status.set(QStringLiteral("pending"), schedulerPending_);
    status.set(QStringLiteral("timeUntilNext"), T);
    status.set(QStringLiteral("timeUntilChargingStarts"), countdown);
    status.set(QStringLiteral("schedulerTopupLevel"), schedulerTopupLevel_);
    status.set(QStringLiteral("schedulerBaseLevel"), schedulerBaseLevel_);
    status.set(QStringLiteral("nextTopUpLevel"), nextTopUpLevel_);
    status.set(QStringLiteral("hasResumableCharge"), next.has_value() && next->timeUntil > 0);
    status.set(QStringLiteral("manualOverride"), stopped);
    status.set(QStringLiteral("phase"), phase);

    // The window is tested against the time to the schedule, but the value sent is the time until
    // charging starts.
    if (next && T >= 1 && T <= baseEnforcementWindow(next->deviceIndex))
        status.set(QStringLiteral("resumeStartCountdown"), countdown);

    const auto binding = currentEngineBinding();
    if (binding) {
        SchedulerSummaryStatus summary;
        summary.engine = binding->engine;
        summary.device = binding->device;
        summary.generation = host_->dongleLink().connectionGeneration;
        summary.phase = phase;
        // Turns the countdown into a clock time: 600 seconds at 10:00 gives 10:10. Without a
        // pending start the field stays unset.
        if (!stopped && countdown != 0 && schedulerPending_)
            summary.start = Clock::now().addingTimeInterval(static_cast<double>(countdown));
        status.set(QStringLiteral("summaryStatus"), summary);
    }

    if (!stopped && next && binding) {
        std::optional<ScheduleInfo> current;
        // Only a running top-up can be the announced occurrence. Day offset and task index must
        // both match, so a top-up for today does not pass for tomorrow's.
        if (currentPhase_ == Phase::chargeToTopup)
            current = currentScheduleInfo();
        const bool inProgress
            = current && current->dayOffset == next->dayOffset && current->taskIndex == next->taskIndex;
        // With 5400 seconds to the schedule and 1800 to the start of charging, the notice carries
        // 1800 while waiting and 5400 once the top-up runs.
        const std::int64_t seconds = inProgress ? next->timeUntil : countdown;
        // Starts that have passed, and those more than eight hours away, get no notice.
        if (seconds >= 1 && seconds <= 28800)
            status.set(
                QStringLiteral("scheduleNotice"), SchedulerNotice {seconds, next->schedule.topupLevel, inProgress});
    }

    // A forced stop suppresses the notice above, but can still produce this binding, since that is
    // a state to resume from.
    if (auto resume = currentResumeBinding())
        status.set(QStringLiteral("resumeBinding"), *resume);

    NotificationCenter::shared().post(kStatusUpdate, status);
}

} // namespace voltaro
