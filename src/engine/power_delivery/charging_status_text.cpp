#include "engine/power_delivery/charging_status_text.h"

#include "common/charging_display_helpers.h"
#include "common/charging_status_texts.h"
#include "common/global_helpers.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/desktop_charging_card.h"
#include "engine/power_delivery/power_delivery_support.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_scheduler.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

namespace voltaro {

using namespace power_delivery;
using Reason = ControlEngine::PowerChangeReason;
using Phase = EngineScheduler::SchedulerPhase;
using Presentation = DesktopChargingCardState::Presentation;

namespace {

std::shared_ptr<EngineScheduler> sharedScheduler()
{
    return EngineProcessState::shared().activeChargingScheduler;
}

int freshLevel(ControlEngine& engine)
{
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    return engine.batteryEngine->cachedBatteryLevel();
}

void debugLine(const QString& line)
{
    VoltaroLogger::debug(line, LogCategory::scheduler);
}

QString hoursMinutes(long long seconds)
{
    const long long m = (seconds % 3600) / 60;
    if (seconds >= 3600)
        return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(m);
    return QStringLiteral("%1m").arg(m);
}

std::optional<ScheduleInfo> nextSchedule(const std::shared_ptr<EngineScheduler>& scheduler)
{
    return scheduler ? scheduler->findNextScheduleInfo(false, 0, true) : std::nullopt;
}

// "Complete by Mon 07:30 (base 60%)\nStarts in 1h 5m", or none when no schedule is pending.
std::optional<QString> pendingScheduleLine(ControlEngine& engine)
{
    const auto scheduler = sharedScheduler();
    if (!scheduler || !scheduler->schedulerPending())
        return std::nullopt;
    const auto info = nextSchedule(scheduler);
    if (!info)
        return std::nullopt;
    const int level = freshLevel(engine);
    const int target = level < static_cast<int>(info->schedule.baseLevel) ? static_cast<int>(info->schedule.baseLevel)
                                                                          : static_cast<int>(info->schedule.topupLevel);
    const Calendar calendar = Calendar::current();
    const Date now = Clock::now();
    Date date = calendar.date(
        calendar.localDate(now), static_cast<int>(info->schedule.hour), static_cast<int>(info->schedule.minute), 0);
    date = calendar.dateByAddingDays(info->dayOffset, date);
    const QString formatted
        = QLocale(QStringLiteral("en_US"))
              .toString(date.toQDateTime().toTimeZone(calendar.timeZone()), QStringLiteral("ddd HH:mm"));
    const double d = info->timeUntil - scheduler->startTopUpThreshold(target);
    const long long s = d > 0 ? static_cast<long long>(d) : 0;
    const QString duration = d >= 3600 ? hoursMinutes(s) : QStringLiteral("%1m").arg((s % 3600) / 60);
    const QString levels = level < static_cast<int>(info->schedule.baseLevel)
        ? QStringLiteral("base %1%").arg(static_cast<int>(info->schedule.baseLevel))
        : QStringLiteral("%1%").arg(static_cast<int>(info->schedule.topupLevel));
    return QStringLiteral("Complete by %1 (%2)\nStarts in %3").arg(formatted, levels, duration);
}

// The scheduler line appended to the status text; empty when there is none.
QString schedulerLine(ControlEngine& engine, PowerState state, const QString& statusText)
{
    const SettingsStruct* record = selectedRecord(engine);
    if (!record || !record->chargingSchedulerEnabled) {
        debugLine(QStringLiteral("Scheduler not considered for UI status text because "
                                 "SchedulerEnabledInSettings=false or isDeviceIndexValid=%1. Current statusText: %2")
                      .arg(trueFalse(record != nullptr), statusText));
        return {};
    }
    debugLine(QStringLiteral("Scheduler enabled in settings, checking for schedule info"));
    const auto scheduler = sharedScheduler();
    if (scheduler) {
        const auto current = scheduler->currentScheduleInfo();
        const int grace = scheduler->remainingGraceSeconds();
        if (current && current->timeUntil < 0 && grace > 0) {
            debugLine(QStringLiteral("Added grace period info: %1m remaining").arg(grace / 60));
            return QStringLiteral("\nGrace period: %1m remaining").arg(grace / 60);
        }
    }
    const int day = Calendar::current().weekday(Clock::now());
    if (day < 0 || static_cast<std::size_t>(day) >= record->weekScheduleArray.size()
        || record->weekScheduleArray[static_cast<std::size_t>(day)].empty()) {
        debugLine(QStringLiteral("No schedule found for current day (%1)").arg(day));
        return {};
    }
    const auto info = nextSchedule(scheduler);
    const double t = info ? info->timeUntil : 0;
    debugLine(QStringLiteral("Time until next scheduled event: %1 seconds").arg(std::max(t, 0.0)));
    if (t < 1 || t > engine.config.schedulerLookaheadWindow) {
        debugLine(QStringLiteral("No scheduled event within 8 hours (timeUntilTarget: %1)").arg(std::max(t, 0.0)));
        return {};
    }
    if (state == PowerState::charging) {
        if (!scheduler || !scheduler->schedulerActive())
            return {};
        const int level = info
            ? static_cast<int>(info->schedule.baseLevel)
            : static_cast<int>(record->weekScheduleArray[static_cast<std::size_t>(day)].front().baseLevel);
        debugLine(QStringLiteral("Added overnight charge info: %1%").arg(level));
        return QStringLiteral("\nOvernight charge: %1%").arg(level);
    }
    const Reason reason = engine.lastPowerChangeReason.get();
    if (reason == Reason::targetSocReached || reason == Reason::schedulerTriggered)
        return {};
    double startIn = t;
    QString suffix;
    if (scheduler && scheduler->schedulerPending() && info) {
        const int level = freshLevel(engine);
        const int target = level < static_cast<int>(info->schedule.baseLevel)
            ? static_cast<int>(info->schedule.baseLevel)
            : static_cast<int>(info->schedule.topupLevel);
        const int threshold = scheduler->startTopUpThreshold(target);
        const double d = info->timeUntil - threshold;
        debugLine(
            QStringLiteral("Pending schedule detected. startIn=%1s (raw timeUntil=%2s, chargeSec=%3s), target=%4%")
                .arg(std::max(d, 0.0))
                .arg(info->timeUntil)
                .arg(threshold)
                .arg(target));
        if (d > 0)
            startIn = d;
        suffix = level < static_cast<int>(info->schedule.baseLevel)
            ? QStringLiteral(" to base %1%").arg(static_cast<int>(info->schedule.baseLevel))
            : QStringLiteral(" to %1%").arg(static_cast<int>(info->schedule.topupLevel));
    }
    const long long seconds = static_cast<long long>(startIn);
    const long long h = seconds / 3600;
    const long long m = (seconds % 3600) / 60;
    debugLine(QStringLiteral("Added next charge info (adjusted): %1h %2m%3").arg(h).arg(m).arg(suffix));
    if (startIn < 3600)
        return QStringLiteral("\nScheduled charge: starts in %1m%2").arg(m).arg(suffix);
    return QStringLiteral("\nScheduled charge: starts in %1h %2m%3").arg(h).arg(m).arg(suffix);
}

} // namespace

QString ChargingStatusText::bufferedTargetDescription(ControlEngine& engine, int activeLimit)
{
    const auto scheduler = sharedScheduler();
    bool isBase = false;
    if (scheduler && scheduler->schedulerActive() && !scheduler->schedulerStoppedForcefully()
        && scheduler->schedulerBaseLevel() == activeLimit && scheduler->schedulerTopupLevel() != activeLimit) {
        const Phase phase = scheduler->currentPhase();
        isBase = phase == Phase::chargeToBase || phase == Phase::maintainAtBase || phase == Phase::overnight;
    }
    const SettingsStruct* record = selectedRecord(engine);
    const std::int64_t drop = record ? record->allowedChargeDrop : 0;
    // The latest valid level, not the raw cache: a reading the battery side refused is no level.
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    const int level = engine.batteryEngine->batteryLevel();
    return targetReachedLabel(
        activeLimit, drop, level >= 0 ? std::optional<std::int64_t>(level) : std::nullopt, isBase);
}

QString ChargingStatusText::pausedReasonLine(ControlEngine& engine, int activeLimit)
{
    const auto scheduler = sharedScheduler();
    switch (engine.lastPowerChangeReason.get()) {
    case Reason::unknown:
        return QStringLiteral("Unknown");
    case Reason::targetSocReached:
        if (scheduler && scheduler->currentPhase() == Phase::maintainAtBase)
            return QStringLiteral("Scheduler Base Enforcement: %1%⚡").arg(activeLimit);
        if (scheduler && scheduler->schedulerActive() && scheduler->schedulerBaseLevel() == activeLimit
            && scheduler->schedulerTopupLevel() != activeLimit)
            return QStringLiteral("Base Target Reached: %1%⚡").arg(activeLimit);
        return QStringLiteral("Target Reached: %1%⚡").arg(activeLimit);
    case Reason::schedulerTriggered:
        return pendingScheduleLine(engine).value_or(QStringLiteral("Schedule"));
    case Reason::temperatureProtection:
        return QStringLiteral("Temperature Protection");
    case Reason::manualUserAction:
        return QStringLiteral("Manual");
    case Reason::expectedPause:
        return QStringLiteral("Expected");
    case Reason::potentialUnplug:
        return QStringLiteral("Potential Unplug");
    case Reason::schedulerBaseLevel:
        return QStringLiteral("Charging to Base Level");
    case Reason::schedulerBaseLevelReached:
        return QStringLiteral("Base Level Reached");
    case Reason::schedulerBaseLevelMaintained:
        return QStringLiteral("Maintaining Base Level");
    case Reason::schedulerMicroCharging:
        return QStringLiteral("Keep-Alive Session (30s)");
    }
    return QStringLiteral("Unknown");
}

void ChargingStatusText::updateUserInterface(ControlEngine& engine, PowerState state, int activeLimit)
{
    // A fleet stop shows its own text.
    if (DesktopChargingCard::presentFleetStopStatusIfNeeded(engine))
        return;
    if (state != PowerState::charging)
        engine.desktopChargingCardState.sample.reset();
    const Presentation presentation = DesktopChargingCard::desktopChargingPresentation(engine, state);
    engine.lastDesktopChargingStatusState = state;
    engine.lastDisplayedDesktopCharging = presentation;
    std::optional<QString> description;
    if (presentation.kind == Presentation::Kind::bufferedDischarge)
        description = bufferedTargetDescription(engine, activeLimit);
    engine.lastDesktopBufferedTargetDescription = description;

    const QString limit = QString::number(activeLimit);
    QString text;
    switch (state) {
    case PowerState::charging:
        switch (presentation.kind) {
        case Presentation::Kind::charging: {
            text = ChargingStatusTexts::chargingOpen + QStringLiteral("→%1%)").arg(limit);
            if (const auto scheduler = sharedScheduler()) {
                const int seconds = scheduler->estimatedChargeSeconds(freshLevel(engine), activeLimit);
                if (seconds >= 1 && seconds <= 86399) {
                    const QDateTime finish = Clock::now().addingTimeInterval(seconds).toQDateTime().toLocalTime();
                    text = ChargingStatusTexts::chargingOpen
                        + QStringLiteral("→%1% by %2)").arg(limit, finish.toString(QStringLiteral("HH:mm")));
                }
            }
            break;
        }
        case Presentation::Kind::poweringHost:
            text = QStringLiteral("%1\n%2 W from Voltaro · Target %3%")
                       .arg(ChargingStatusTexts::poweringLaptop)
                       .arg(presentation.watts)
                       .arg(limit);
            break;
        case Presentation::Kind::batteryUnavailable:
            text = ChargingStatusTexts::batteryUnavailable;
            break;
        default:
            text = ChargingStatusTexts::waitingForCharging + QStringLiteral("\nTarget %1%").arg(limit);
            break;
        }
        break;
    case PowerState::waitingForChange: {
        const Reason reason = engine.lastPowerChangeReason.get();
        const bool base = reason == Reason::schedulerBaseLevelReached || reason == Reason::schedulerBaseLevelMaintained
            || reason == Reason::schedulerBaseLevel;
        if (description)
            text = ChargingStatusTexts::bufferedDischarge + QStringLiteral("\n") + *description;
        else
            text = QStringLiteral("⚡ %1: %2% ⚡")
                       .arg(base ? QStringLiteral("Base Target Reached") : QStringLiteral("Target Reached"), limit);
        break;
    }
    case PowerState::discharging:
        text = ChargingStatusTexts::paused + QStringLiteral("\n") + pausedReasonLine(engine, activeLimit);
        break;
    }
    text += schedulerLine(engine, state, text);

    const Reason reason = engine.lastPowerChangeReason.get();
    if (state != PowerState::charging && engine.bufferedDischargeWhilePausedEnabled()
        && reason != Reason::temperatureProtection && reason != Reason::manualUserAction) {
        if (!description)
            description = bufferedTargetDescription(engine, activeLimit);
        engine.lastDesktopBufferedTargetDescription = description;
        text = ChargingStatusTexts::bufferedDischarge + QStringLiteral("\n") + *description;
    }
    updateControlLabel(ChargingStatusTexts::key, text);
}

QString ChargingStatusText::powerChangeReasonText(ControlEngine& engine)
{
    const int level = freshLevel(engine);
    const auto scheduler = sharedScheduler();
    switch (engine.lastPowerChangeReason.get()) {
    case Reason::unknown:
        return QString();
    case Reason::targetSocReached:
        if (scheduler && scheduler->currentPhase() == Phase::maintainAtBase)
            return QStringLiteral("Base Enforcement - %1%").arg(engine.makeChargingSnapshot().activeLimit());
        return QStringLiteral("Target Reached");
    case Reason::schedulerTriggered:
        if (scheduler && scheduler->schedulerPending() && scheduler->nextBaseLevel() > 0
            && scheduler->nextTopUpLevel() > 0 && !scheduler->nextScheduleTimeString().isEmpty()) {
            const QString levels = level < scheduler->nextBaseLevel()
                ? QStringLiteral("base %1%").arg(scheduler->nextBaseLevel())
                : QStringLiteral("%1%").arg(scheduler->nextTopUpLevel());
            return QStringLiteral("Complete by %1 (%2)").arg(scheduler->nextScheduleTimeString(), levels);
        }
        return QStringLiteral("Schedule");
    case Reason::schedulerMicroCharging:
        return QStringLiteral("Keep-Alive Session");
    default:
        return pausedReasonLine(engine, 0);
    }
}

} // namespace voltaro
