/*
 * Turns a status text and a snapshot of engine, scheduler and record into what the status card
 * shows. liveInputs() takes the snapshot, statusDisplay() picks icon, colour, title and detail
 * from it, and nextScheduledTopUp() feeds both the subtitle and the countdown. The titles also
 * steer behaviour: isSchedulerStatus() recognises them to decide where a tap leads, so a reworded
 * title must be changed in both places. ChargingStatusModel adds what lasts between snapshots: the
 * two timers, the current slide and the history flag.
 */
#include "ui/control/status/charging_status_model.h"

#include "common/charging_status_texts.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/decision/battery_floor.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"
#include "ui/control/cards/card_world.h"
#include "ui/control/manual_switch/manual_switch_views_model.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

namespace voltaro {

using Phase = EngineScheduler::SchedulerPhase;
using Reason = ControlEngine::PowerChangeReason;

namespace ChargingStatusCard {

namespace {

QString num(long long n)
{
    return QString::number(n);
}

QString afterFirstLine(const QString& text)
{
    // "A\nB\nC" gives "B\nC". A text without a line break has no detail and gives an empty string.
    const int at = text.indexOf(QLatin1Char('\n'));
    return at < 0 ? QString() : text.mid(at + 1);
}

// Expects text that is already in lower case. The line break is part of the match, so a title that
// stands alone, or is followed by more words on its line, does not count.
bool beginsWithLine(const QString& lower, const QString& title)
{
    return lower.startsWith(title.toLower() + QLatin1Char('\n'));
}

bool hasEngineInPhase(const StatusCardInputs& in, Phase phase)
{
    return in.hasEngine && in.phase == phase;
}

// Colour and title of the paused states.
std::pair<QString, QString> pausedLook(const QString& lower, const StatusCardInputs& in)
{
    // Colour and title are chosen separately. A text that mentions "thermal" turns the card red
    // even when the reason, and so the title, is about something else.
    const QString color = in.reason == Reason::temperatureProtection || lower.contains(QLatin1String("thermal"))
            || lower.contains(QLatin1String("temperature"))
        ? QStringLiteral("alarmRed")
        : QStringLiteral("orange");
    QString title;
    switch (in.reason) {
    case Reason::unknown:
        title = in.schedulerPending ? QStringLiteral("Waiting for top-up start") : QStringLiteral("Charging Paused");
        break;
    case Reason::targetSocReached:
        // With a top-up level of 90 this reads "Top-Up Ready - 90%". A level of 0 would give a
        // meaningless title, so that case ends at the general one below.
        if (hasEngineInPhase(in, Phase::chargeToTopup) && in.topupLevel > 0)
            title = QStringLiteral("Top-Up Ready - ") + num(in.topupLevel) + QLatin1Char('%');
        else if (hasEngineInPhase(in, Phase::maintainAtBase))
            title = QStringLiteral("Base Enforcement - ") + num(in.activeLimit) + QLatin1Char('%');
        else
            title = QStringLiteral("Target Reached - Paused");
        break;
    case Reason::schedulerTriggered:
        title = hasEngineInPhase(in, Phase::maintainAtBase) ? QStringLiteral("Waiting for Top-Up Time")
                                                            : QStringLiteral("Waiting for Scheduled Charge");
        break;
    case Reason::temperatureProtection:
        title = QStringLiteral("Temperature Protection - Paused");
        break;
    case Reason::manualUserAction:
        title = QStringLiteral("Manually Paused");
        break;
    case Reason::expectedPause:
    case Reason::potentialUnplug:
        title = QStringLiteral("Charging Paused");
        break;
    case Reason::schedulerBaseLevel:
        title = QStringLiteral("Charging to Base Level");
        break;
    case Reason::schedulerBaseLevelReached:
        title = QStringLiteral("Base Level Reached - Paused");
        break;
    case Reason::schedulerBaseLevelMaintained:
        title = QStringLiteral("Maintaining Base Level");
        break;
    case Reason::schedulerMicroCharging:
        title = QStringLiteral("Keep-Alive Session Active");
        break;
    }
    return {color, title};
}

QString scheduledLine(int level, Date date)
{
    // Converted to the calendar's time zone first, so the weekday and time match the zone the
    // schedule entries were read in. The result looks like "Scheduled: 90% on Mon at 07:30", with
    // the day name in the default locale's language.
    const QDateTime local = date.toQDateTime().toTimeZone(Calendar::current().timeZone());
    const QLocale locale;
    return QStringLiteral("Scheduled: ") + num(level) + QStringLiteral("% on ")
        + locale.toString(local, QStringLiteral("ddd")) + QStringLiteral(" at ")
        + locale.toString(local, QStringLiteral("HH:mm"));
}

} // namespace

// Takes the first rule that matches, so the order is part of the logic: manual mode, then nothing
// plugged in, then exact title lines, and last a loose search for words. A new rule has to stand
// before any looser one that would also match its text.
StatusDisplay statusDisplay(const QString& text, const StatusCardInputs& in)
{
    namespace T = ChargingStatusTexts;
    if (in.manualMode)
        return {QStringLiteral("lightbulb.fill"), QStringLiteral("yellow"), T::manualSwitchTitle(in.manualPower),
            in.floorHoldsSwitchedOff ? T::manualSwitchFloorDetail(BatteryFloor::statusLineText())
                                     : T::manualSwitchDetail(in.manualPower)};
    // An engine that paused charging on purpose is excluded, because the host then reports no
    // charging even though the card should show the pause. Without a record the text falls back to
    // 80%.
    if (!in.hostChargingOrFull && !(in.hasEngine && in.engineRunning) && !(in.hasEngine && in.intentionallyPaused)) {
        const long long limit = in.record ? in.record->chargeLimit : 80;
        return {QStringLiteral("powerplug"), QStringLiteral("gray"), QStringLiteral("Waiting for Plug In"),
            QStringLiteral("Will charge to ") + num(limit) + QStringLiteral("% when connected")};
    }
    const QString lower = text.toLower();
    const QString detail = afterFirstLine(text);
    // The confirmed stop may come with or without a detail line, so both forms are tested. The
    // pending one below needs the line break.
    if (text == T::fleetStopConfirmed || text.startsWith(T::fleetStopConfirmed + QLatin1Char('\n')))
        return {QStringLiteral("pause.circle.fill"), QStringLiteral("orange"), T::fleetStopConfirmed, detail};
    if (text.startsWith(T::fleetStopPendingTitle + QLatin1Char('\n')))
        return {QStringLiteral("hourglass"), QStringLiteral("purple"), T::fleetStopPendingTitle,
            QStringLiteral("Waiting for the charging pause")};
    if (beginsWithLine(lower, T::poweringLaptop))
        return {QStringLiteral("powerplug.fill"), QStringLiteral("blue"), T::poweringLaptopTitle, detail};
    if (beginsWithLine(lower, T::waitingForCharging))
        return {QStringLiteral("hourglass"), QStringLiteral("purple"), T::waitingForCharging, detail};
    if (beginsWithLine(lower, T::batteryUnavailableTitle))
        return {QStringLiteral("info.circle.fill"), QStringLiteral("blue"), T::batteryUnavailableTitle, detail};
    if (beginsWithLine(lower, T::bufferedDischarge))
        return {QStringLiteral("pause.circle.fill"), QStringLiteral("orange"), T::bufferedDischarge, detail};
    // Used by the loose rules, which replace the leading words of the text with a title of their
    // own.
    const QString trimmed = statusDetail(text);
    if (lower.startsWith(T::chargingOpen.toLower()))
        return {QStringLiteral("bolt.fill"), QStringLiteral("green"),
            hasEngineInPhase(in, Phase::chargeToTopup) ? QStringLiteral("Topping Up") : QStringLiteral("Charging"),
            text.mid(T::chargingOpen.size() - 1)};
    // Comes before the pause test, so a text holding both "charging" and "active" shows as
    // charging even if it also mentions a pause.
    if (lower.contains(QLatin1String("charging")) && lower.contains(QLatin1String("active"))) {
        if (hasEngineInPhase(in, Phase::chargeToTopup) && in.topupLevel > 0)
            return {QStringLiteral("bolt.fill"), QStringLiteral("green"), QStringLiteral("Topping Up"),
                QStringLiteral("Charging to ") + num(in.topupLevel) + QStringLiteral("% for scheduled event")};
        return {QStringLiteral("bolt.fill"), QStringLiteral("green"), QStringLiteral("Charging Active"), trimmed};
    }
    // Stands before the scheduler, waiting and temperature rules. "Scheduler paused" therefore
    // gets the paused look, and a pause caused by heat gets its red from pausedLook() and not from
    // the temperature rule.
    if (lower.contains(QLatin1String("pause"))) {
        const auto [color, title] = pausedLook(lower, in);
        return {QStringLiteral("pause.circle.fill"), color, title, statusSubtitle(in)};
    }
    if (lower.contains(QLatin1String("scheduled")) || lower.contains(QLatin1String("scheduler")))
        return {QStringLiteral("clock.fill"), QStringLiteral("blue"), QStringLiteral("Scheduler Active"), trimmed};
    if (lower.contains(QLatin1String("target")) && lower.contains(QLatin1String("reached")))
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"), QStringLiteral("Target Reached"),
            trimmed};
    // Wins over the error rule below: "Waiting, last attempt failed" is shown as waiting.
    if (lower.contains(QLatin1String("waiting")) || lower.contains(QLatin1String("pending")))
        return {QStringLiteral("hourglass"), QStringLiteral("purple"), QStringLiteral("Waiting"), trimmed};
    if (lower.contains(QLatin1String("error")) || lower.contains(QLatin1String("failed")))
        return {
            QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("red"), QStringLiteral("Alert"), trimmed};
    if (lower.contains(QLatin1String("temperature")))
        return {
            QStringLiteral("thermometer"), QStringLiteral("alarmRed"), QStringLiteral("Temperature Alert"), trimmed};
    if (lower.contains(QLatin1String("voltage")))
        return {QStringLiteral("bolt.horizontal.fill"), QStringLiteral("yellow"), QStringLiteral("Voltage Monitor"),
            trimmed};
    // Unrecognised text is shown whole, so nothing from it is lost.
    return {QStringLiteral("info.circle.fill"), QStringLiteral("blue"), QStringLiteral("Status"), text};
}

QString statusSubtitle(const StatusCardInputs& in)
{
    // The record's limit comes first, then the limit from the inputs. If that gives zero or less,
    // the scheduler's target is used, and if this is not positive either, the line shows the
    // current level instead.
    long long target = in.record ? in.record->chargeLimit : in.chargeLimit;
    if (target <= 0)
        target = in.schedulerTargetLevel;
    QString first;
    // With a target of 80, a level of 79 reads "Target: 80%" and a level of 80 reads "Target
    // reached: 80%".
    if (target > 0)
        first = (in.currentSoC < target ? QStringLiteral("Target: ") : QStringLiteral("Target reached: ")) + num(target)
            + QLatin1Char('%');
    else
        first = QStringLiteral("Currently at: ") + num(in.currentSoC) + QLatin1Char('%');

    // At most one second line, in order of preference: the next planned top-up, the scheduler's
    // own start time, the resume level. With the scheduler enabled but nothing planned it stays
    // empty, since a resume level would not describe what happens next.
    std::optional<QString> second;
    if (const auto next = nextScheduledTopUp(in.record, in.now))
        second = scheduledLine(next->topupLevel, next->date);
    else if (in.schedulerStartTime && in.schedulerTargetLevel > 0)
        second = scheduledLine(in.schedulerTargetLevel, *in.schedulerStartTime);
    else if (!(in.record && in.record->chargingSchedulerEnabled)) {
        const long long base = in.chargeLimit > 0 ? in.chargeLimit : in.currentSoC;
        // A limit of 80 with an allowed drop of 5 resumes below 75. A drop larger than the limit
        // is held at 0.
        const long long m = std::max<long long>(base - in.allowedChargeDropPercentage, 0);
        second = QStringLiteral("Will resume below ") + num(m) + QLatin1Char('%');
    }
    // Compared in normalised form, so lines that differ just in case, spacing or punctuation are
    // not shown twice.
    if (!second || normalizedForComparison(*second) == normalizedForComparison(first))
        return first;
    return first + QLatin1Char('\n') + *second;
}

QString statusDetail(const QString& text)
{
    // Drops the first two words: "Charging Active until 80%" becomes "until 80%". Texts of fewer
    // than four words come back unchanged. Only spaces separate words, so a line break stays
    // inside its word.
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() < 4)
        return text;
    return words.mid(2).join(QLatin1Char(' '));
}

QString normalizedForComparison(const QString& line)
{
    QString s = line.toLower();
    // The bolt with its variation selector is listed before the bare one; the other way round, the
    // invisible selector would be left behind.
    for (const QString& gone : {QStringLiteral(" "), QStringLiteral("."), QStringLiteral(","), QStringLiteral("%"),
             QStringLiteral("\u26A1\uFE0F"), QStringLiteral("\u26A1")})
        s.remove(gone);
    return s;
}

std::optional<ScheduledTopUp> nextScheduledTopUp(const std::optional<SettingsStruct>& record, Date now)
{
    if (!record)
        return std::nullopt;
    const auto& week = record->weekScheduleArray;
    const Calendar calendar = Calendar::current();
    const int today = calendar.weekday(now);
    std::optional<ScheduledTopUp> best;
    // Runs to 7, not 6, so that today's weekday is tried again a week ahead. If the only entry is
    // today at 08:00 and it is now 10:00, i = 0 yields a past time and i = 7 finds the next one.
    for (int i = 0; i <= 7; ++i) {
        const int d = (today + i) % 7;
        // A week array with fewer than seven days is accepted; the days it lacks have no entries.
        if (static_cast<std::size_t>(d) >= week.size())
            continue;
        const QDate day = calendar.localDate(calendar.dateByAddingDays(i, now));
        for (const auto& entry : week[static_cast<std::size_t>(d)]) {
            // Inactive entries and impossible times are skipped one by one, so a bad entry does
            // not hide the good ones.
            if (!entry.active || entry.hour < 0 || entry.hour > 23 || entry.minute < 0 || entry.minute > 59)
                continue;
            const Date candidate = calendar.date(day, static_cast<int>(entry.hour), static_cast<int>(entry.minute), 0);
            // Strictly later than now, so an entry due at this very moment is no longer "next".
            // Entries within a day may be in any order, as the earliest one is kept.
            if (candidate > now && (!best || candidate < best->date))
                best = ScheduledTopUp {static_cast<int>(entry.topupLevel), candidate};
        }
    }
    return best;
}

std::optional<long long> topUpCountdownSeconds(const StatusCardInputs& in)
{
    if (!in.hasEngine)
        return std::nullopt;
    const auto next = nextScheduledTopUp(in.record, in.now);
    if (!next)
        return std::nullopt;
    // The cast drops fractions, so less than a full second counts as no time left.
    const auto secs = static_cast<long long>(next->date.timeIntervalSince(in.now));
    if (secs < 1)
        return std::nullopt;
    // The estimator is empty when the engine has no scheduler; charging time then counts as 0.
    const long long est
        = in.estimatedSecondsToCharge ? in.estimatedSecondsToCharge(in.currentSoC, next->topupLevel) : 0;
    // A found top-up implies a record, so in.record holds a value here.
    const long long buffer = in.record->schedulerEstimationBuffer;
    // Counts down to the start of charging, not to the planned time. With 7200 seconds to go, an
    // estimate of 3600 and a buffer of 600, 3000 remain. Once the start is due, there is no
    // countdown.
    const long long r = secs - est - buffer;
    return r >= 1 ? std::optional<long long>(r) : std::nullopt;
}

QString countdownText(long long seconds)
{
    // Seconds are cut off, not rounded: 3000 gives 00:50 and 59 gives 00:00.
    return QStringLiteral("Top-up starts in %1:%2")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

bool isSchedulerStatus(const QString& title)
{
    static const QStringList titles {QStringLiteral("Topping Up"), QStringLiteral("Waiting for top-up start"),
        QStringLiteral("Scheduler Active"), QStringLiteral("Waiting for Top-Up Time"),
        QStringLiteral("Waiting for Scheduled Charge"), QStringLiteral("Base Level Reached - Paused"),
        QStringLiteral("Maintaining Base Level"), QStringLiteral("Keep-Alive Session Active"),
        QStringLiteral("Charging to Base Level")};
    // These two titles end in a percentage, so they are matched by their beginning.
    return titles.contains(title) || title.startsWith(QLatin1String("Base Enforcement"))
        || title.startsWith(QLatin1String("Top-Up Ready"));
}

bool showsSlides(const StatusCardInputs& in)
{
    // The second slide needs a countdown to show, so both the base phase and a remaining time are
    // required.
    return hasEngineInPhase(in, Phase::maintainAtBase) && topUpCountdownSeconds(in).has_value();
}

bool tapOpensScheduler(const QString& text, const StatusCardInputs& in)
{
    // Judges by the title the card would display, so the tap agrees with what the user sees.
    return in.record && in.record->chargingSchedulerEnabled && isSchedulerStatus(statusDisplay(text, in).title);
}

StatusCardInputs liveInputs()
{
    StatusCardInputs in;
    const auto& state = GlobalVoltaroState::shared();
    in.manualMode = state.manualSwitchModeEnabled.get();
    in.manualPower = ManualSwitchViews::switchPosition();
    in.floorHoldsSwitchedOff = ManualSwitchViews::floorHoldsSwitchedOff();
    in.hostChargingOrFull = CardWorld::hostChargingOrFull();
    ControlEngine* engine = CardWorld::engine();
    in.hasEngine = engine != nullptr;
    // Without an engine these fields keep their defaults, and hasEngine tells the other functions
    // to disregard the phase.
    if (engine) {
        in.engineRunning = engine->controlEngineRunning.get();
        in.intentionallyPaused = engine->chargingIntentionallyPaused.get();
        in.reason = engine->lastPowerChangeReason.get();
        in.activeLimit = engine->getActiveLimit();
        if (engine->scheduler) {
            auto scheduler = engine->scheduler;
            in.phase = scheduler->currentPhase();
            in.topupLevel = scheduler->schedulerTopupLevel();
            in.schedulerPending = scheduler->schedulerPending();
            in.estimatedSecondsToCharge
                = [scheduler](int from, int to) { return scheduler->estimatedChargeSeconds(from, to); };
        }
    }
    in.record = CardWorld::selectedRecord();
    if (in.record) {
        in.chargeLimit = static_cast<int>(in.record->chargeLimit);
        in.allowedChargeDropPercentage = static_cast<int>(in.record->allowedChargeDrop);
    }
    // A negative battery level is turned into 0 before it reaches the texts.
    in.currentSoC = std::max(CardWorld::world().hostBatteryLevel, 0);
    in.now = Clock::now();
    return in;
}

} // namespace ChargingStatusCard

ChargingStatusModel::ChargingStatusModel()
{
    // Only the change of the flag matters, not its value. Once a minute suits a countdown that
    // shows hours and minutes.
    countdownTimer_ = Timer::scheduled(60.0, true, [this]() { refreshTrigger.set(!refreshTrigger.get()); });
}

ChargingStatusModel::~ChargingStatusModel()
{
    // Both timers repeat and capture this, so they have to be stopped before the model goes away.
    stopSlideRotation();
    if (countdownTimer_)
        countdownTimer_->invalidate();
}

void ChargingStatusModel::startSlideRotation()
{
    // Stops a running timer first, so starting twice does not leave two timers turning the slides.
    stopSlideRotation();
    rotationTimer_ = Timer::scheduled(3.0, true, [this]() { advanceSlide(); });
}

void ChargingStatusModel::stopSlideRotation()
{
    if (rotationTimer_)
        rotationTimer_->invalidate();
    rotationTimer_.reset();
}

void ChargingStatusModel::advanceSlide()
{
    // Alternates between slides 0 and 1.
    currentSlide.set((currentSlide.get() + 1) % 2);
}

bool ChargingStatusModel::rotating() const
{
    return rotationTimer_ && rotationTimer_->isValid();
}

void ChargingStatusModel::handleTap(const QString& text, const StatusCardInputs& in)
{
    // Takes the same text and inputs that the card was drawn from, so the target of the tap fits
    // the title. All other statuses open the history.
    if (ChargingStatusCard::tapOpensScheduler(text, in)) {
        VoltaroLogger::important(
            QStringLiteral("Status card clicked with scheduler status - switching to Scheduler tab"), LogCategory::ui);
        NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{QStringLiteral("index"), 4}});
        return;
    }
    VoltaroLogger::debug(QStringLiteral("Status card clicked - showing charging history"), LogCategory::ui);
    showingHistory.set(true);
}

} // namespace voltaro
