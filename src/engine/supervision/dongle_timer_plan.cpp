#include "engine/supervision/dongle_timer_plan.h"

#include "common/charge_path_memory.h"
#include "common/dongle_cut.h"
#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/battery_floor.h"
#include "engine/decision/output_precedence.h"
#include "engine/events/sleep_wake_handlers.h"
#include "engine/power_delivery/stored_power_mode.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_scheduler.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/storage/user_defaults.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace voltaro {

namespace {

using Plan = ControlEngine::DongleTimerPlan;

constexpr auto kControl = LogCategory::control;
constexpr int kMaxTimerSeconds = 65535;
constexpr int kBriefCutOffSeconds = 30;
constexpr int kUnsureLetGoOffSeconds = 30;
// The on-window armed on taking over at or above the limit: the engine's own cut comes well before.
constexpr int kTakeOverAtLimitSeconds = 60;
// The dongle reports its output with every heartbeat (every 3 s): a report this recent is the output
// as it is now.
constexpr double kFreshOutputReportSeconds = 10.0;
// Until this laptop's own figures are measured: a busy laptop's drain while awake, and a charge a
// little quicker than most, so that an on-window sized with it ends at the limit or below.
constexpr double kDefaultAwakeDrainPctPerHour = 10.0;
constexpr double kDefaultChargeSecondsPerPercent = 45.0;
// No window shorter than this. A plan is renewed at half its first window (5 s at the soonest), and a
// window that ends while the engine watches switches the output under its eyes, which reads as an
// unplug; at or below the resume level the engine switches the output on itself within moments.
constexpr int kShortestWindowSeconds = 60;
// No laptop charges a percent quicker than this: a quicker step is a level that jumped (a
// recalibration, a reading caught between two steps), and a window sized with it ends at once.
constexpr double kQuickestChargeSecondsPerPercent = 20.0;
// The load can rise several-fold while nobody watches (a build, a game, a screen left on): the time
// an off-window may run before the battery reaches the floor is taken at this many times the drain.
constexpr double kFloorDrainFactor = 3.0;
// The scheduler looks at the clock once a minute: its time-off in the dongle ends this long after the
// top-up's start, so that while the engine watches the top-up starts by the engine's own command and
// never by the timer, whose switch-on would read as the laptop charging against a pause.
constexpr int kTopUpStartMarginSeconds = 90;

// The user's manual switch keeps the output as it shows it, and the dongle's own limiter decides its own.
bool userOwnsTheOutput()
{
    return GlobalVoltaroState::shared().manualSwitchModeEnabled.get()
        || EngineProcessState::shared().hardwareModeActive;
}

bool engineSteers(const ControlEngine& engine)
{
    return engine.controlEngineRunning.get() && !userOwnsTheOutput();
}

// Firmware before 15 takes no off-timer. (A cut armed before the firmware's report reaches such a
// dongle in vain; the cut's watch sends it again, bare once the report came.)
bool takesOffTimer(const ControlEngine& engine)
{
    const auto firmware = engine.firmwareVersionThisConnection;
    return !firmware || *firmware <= 0 || *firmware >= 15;
}

// The manual switch set on "Output off", as the user last chose it (or as the dongle reported the
// output when the switch took it over), on a dongle whose off-timer can hold it.
bool switchHoldsTheOutputOff(const ControlEngine& engine)
{
    return switchSetToOutputOff(engine) && takesOffTimer(engine);
}

// The plan projects the order of precedence forward: the floor first. Where the floor holds (5 %,
// held until 10 %) the output passes power whatever the limit, stop or schedule.
bool floorHolds(const ControlEngine& engine)
{
    return outputPrecedence(engine).authority == OutputAuthority::batteryFloor;
}

// The laptop runs on its battery: no external power seen and not charging.
bool runsOnBattery(EngineBatteryReadings& battery)
{
    return battery.hostExternalPower() != std::optional<bool>(true) && !battery.isCharging();
}

// On its battery with nothing of ours to explain it: the engine's last word to the output was on.
// Behind a cut of ours, or a plan's off-window, no power reaches the laptop on its adapter either, and
// the plan there is the one sized to the limit. (With no adapter the dongle may report its output
// off: that says nothing.)
bool knownOnBattery(ControlEngine& engine)
{
    // The adapter's own word that it is gone outweighs a charging state not read again since.
    const std::optional<bool> external = engine.batteryEngine->hostExternalPower();
    if (external != std::optional<bool>(false) && !runsOnBattery(*engine.batteryEngine))
        return false;
    if (engine.lastSentPIOCommand.get() == QString(dongle::kPIO20))
        return false;
    const auto& held = engine.dongleTimer;
    return held.armed != Plan::cut && held.armed != Plan::switchedOff;
}

// The engine pauses with the output cut. A buffered hold keeps the output on through the pause:
// nothing is cut there.
bool pauseCutsTheOutput(const ControlEngine& engine)
{
    return engineSteers(engine) && engine.chargingIntentionallyPaused.get() && !engine.wasPausedWithPDMO1.get();
}

bool mayHoldTheCut(const ControlEngine& engine)
{
    return pauseCutsTheOutput(engine) && engine.lastSentPIOCommand.get() == QString(dongle::kPIO20);
}

bool chargesTowardTheLimit(const ControlEngine& engine)
{
    return engineSteers(engine) && engine.lastDesiredChargingState.get() && !engine.chargingIntentionallyPaused.get()
        && engine.lastSentPIOCommand.get() == QString(dongle::kPIO21);
}

int clampSeconds(double seconds)
{
    return static_cast<int>(std::clamp(std::floor(seconds), 1.0, static_cast<double>(kMaxTimerSeconds)));
}

int windowSeconds(double seconds)
{
    return std::max(clampSeconds(seconds), kShortestWindowSeconds);
}

double awakeDrainPctPerHour()
{
    const double measured = EngineProcessState::shared().dongleTimerRates.drainPctPerHour;
    return measured > 0 ? measured : kDefaultAwakeDrainPctPerHour;
}

double sleepDrainPctPerHour()
{
    const double stored = UserDefaults::standard().doubleForKey(SleepWakeHandlers::kSleepDrainKey);
    return stored > 0 ? stored : SleepWakeHandlers::kDefaultSleepDrainPctPerHour;
}

// The drain an off-window awake must survive above the floor: never below the drain of a busy laptop,
// and a few times it, as the load may rise while nobody watches.
double awakeFloorDrainPctPerHour()
{
    return std::max(awakeDrainPctPerHour(), kDefaultAwakeDrainPctPerHour) * kFloorDrainFactor;
}

// How long the battery at `soc` takes to reach the floor at `drainPctPerHour`.
double secondsToFloor(int soc, double drainPctPerHour)
{
    return std::max(soc - BatteryFloor::kFloorLevel, 0) * 3600.0 / drainPctPerHour;
}

// The time the battery takes from `from` to `to` on the adapter: this laptop's measured pace first,
// then the charge profile, then a pace quicker than most laptops charge. Never quicker than a laptop
// can charge, whatever a single step seemed to say.
int chargeSeconds(const ControlEngine& engine, int from, int to)
{
    if (from >= to)
        return 0;
    const int points = to - from;
    const double measured = EngineProcessState::shared().dongleTimerRates.chargeSecondsPerPercent;
    if (measured > 0)
        return windowSeconds(std::max(measured, kQuickestChargeSecondsPerPercent) * points);
    const int estimate = engine.scheduler ? engine.scheduler->estimatedChargeSeconds(from, to) : 0;
    if (estimate > 0)
        return windowSeconds(std::max(static_cast<double>(estimate), kQuickestChargeSecondsPerPercent * points));
    return windowSeconds(kDefaultChargeSecondsPerPercent * points);
}

struct Levels {
    int soc = -1;
    int limit = 0;
    int resume = 0;
};

Levels levels(ControlEngine& engine)
{
    const ChargingSnapshot snapshot = engine.makeChargingSnapshot();
    const int limit = snapshot.activeLimit();
    return {snapshot.soc, limit, std::max(limit - snapshot.allowedChargeDrop, 0)};
}

QStringList chargeWindow(int onSeconds)
{
    return {QStringLiteral("AT+TMON%1").arg(onSeconds), QString(dongle::kPWMT1)};
}

QStringList offThenOn(int offSeconds, int onSeconds)
{
    return cutCommands(offSeconds, std::max(onSeconds, 1));
}

// The charge window while the engine watches, should the link go now: it passes power to its longest.
// A window sized to the limit would end with the output off, and a link that stays away (Bluetooth
// switched off, a connection refused for the afternoon, the process killed) would leave an awake
// laptop to run flat on its charger, at whatever load it then has. A battery charged past its limit
// in a long fault ages a little; a laptop that dies on its charger loses its user's work.
int awakeChargeWindowSeconds()
{
    return kMaxTimerSeconds;
}

// While nobody watches (a sleep), the laptop draws less and charges quicker than it was measured doing
// awake: an on-window sized then ends at the limit or below it only at the quickest pace known.
int unwatchedChargeSeconds(const ControlEngine& engine, int from, int to)
{
    if (from >= to)
        return 0;
    return std::min(chargeSeconds(engine, from, to), windowSeconds(kDefaultChargeSecondsPerPercent * (to - from)));
}

// The level from which the sleep's drain takes the battery down to the floor no sooner than the dongle's
// longest timer runs out: a laptop charged to it at the floor and left with nobody watching stays above
// the floor for as long as any plan of ours could (the floor's own release level lasts only hours).
int levelHoldingTheFloor()
{
    const double level = BatteryFloor::kFloorLevel + sleepDrainPctPerHour() * kMaxTimerSeconds / 3600.0;
    return std::clamp(static_cast<int>(std::ceil(level)), BatteryFloor::kReleaseLevel, 100);
}

// The charge window of a plan for nobody watching while the floor holds, given the window to the limit
// (sized as any unwatched window): further, to the level holding the floor at the slowest pace known,
// so that a laptop charging slower than it was seen doing still gets there; but no further than a
// quarter past that level at the quickest pace known, as asleep a laptop charges quicker than it was
// seen doing under load. Never the awake plan's longest window, which would take a sleeping laptop
// to 100 %.
int unwatchedFloorWindow(int soc, int toLimitSeconds)
{
    const int holding = levelHoldingTheFloor();
    const int past = unwatchedFloorCeiling();
    const double measured = EngineProcessState::shared().dongleTimerRates.chargeSecondsPerPercent;
    const double slowest = std::max(measured, kDefaultChargeSecondsPerPercent);
    const double quickest
        = measured > 0 ? std::min(measured, kDefaultChargeSecondsPerPercent) : kDefaultChargeSecondsPerPercent;
    const double toHolding = std::min(slowest * std::max(holding - soc, 0), quickest * std::max(past - soc, 0));
    return std::clamp(std::max(static_cast<double>(toLimitSeconds), std::floor(toHolding)),
        static_cast<double>(kShortestWindowSeconds), static_cast<double>(kMaxTimerSeconds - 1));
}

// How the cut's plan is sized: the drain its off-window waits out, the drain it must survive above the
// floor, and whether nobody will watch (a sleep, a shutdown: the on-window is sized back to the
// limit) or the engine watches (the on-window passes power to its longest, as the link may stay away
// for longer than one cycle).
struct CutPace {
    double drainPctPerHour = kDefaultAwakeDrainPctPerHour;
    double floorDrainPctPerHour = kDefaultAwakeDrainPctPerHour * kFloorDrainFactor;
    bool unwatched = false;
};

CutPace awakePace()
{
    return {awakeDrainPctPerHour(), awakeFloorDrainPctPerHour(), false};
}

// Off until the battery would be at the resume level (never below the floor) at the plan's drain, then
// on. With the scheduler holding the output off until its top-up, its time-off instead, and then the
// top-up. No off-window runs past the floor at the floor's drain; the on-window charges at least to the
// floor's release level.
QStringList cutPlan(ControlEngine& engine, const Levels& at, const CutPace& pace, bool logScheduler)
{
    const int target = std::max(at.limit, BatteryFloor::kReleaseLevel);
    const auto onSeconds = [&](int from, int to) {
        return pace.unwatched ? std::max(unwatchedChargeSeconds(engine, from, to), kShortestWindowSeconds)
                              : kMaxTimerSeconds;
    };
    const double untilFloor = secondsToFloor(at.soc, pace.floorDrainPctPerHour);
    const auto offSeconds = [&](double seconds) { return windowSeconds(std::min(seconds, untilFloor)); };
    const auto levelAfter
        = [&](int off) { return static_cast<int>(std::floor(at.soc - pace.drainPctPerHour * off / 3600.0)); };
    if (const auto scheduler = EngineProcessState::shared().activeChargingScheduler) {
        const SettingsStruct* record = engine.hasValidSelectedDevice()
            ? &SettingsStore::shared().settings()[static_cast<std::size_t>(engine.currentSelectedDevice)]
            : nullptr;
        const int timeOff = record && record->chargingSchedulerEnabled ? scheduler->secondsUntilTopUpStart() : 0;
        const int topUp = scheduler->nextTopUpLevel();
        // Held at the top-up's own level, the top-up has begun: its time-off is behind it.
        if (timeOff > 0 && (topUp <= 0 || at.limit < topUp)) {
            const int off = offSeconds(timeOff + (pace.unwatched ? 0 : kTopUpStartMarginSeconds));
            if (logScheduler)
                VoltaroLogger::important(QStringLiteral("📅 Scheduler: the Voltaro stays off for %1 s until the next "
                                                        "scheduled charge, then tops up")
                                             .arg(off),
                    LogCategory::scheduler);
            return offThenOn(
                off, onSeconds(std::max(levelAfter(off), 0), std::max(topUp > 0 ? topUp : at.limit, target)));
        }
    }
    const int resume = std::max(at.resume, BatteryFloor::kFloorLevel);
    const int off = offSeconds((at.soc - resume) * 3600.0 / pace.drainPctPerHour);
    // The on-window starts where the off-window leaves the battery: the resume level, or above it
    // where the off-window is the shortest one or the floor ends it first.
    return offThenOn(off, onSeconds(std::clamp(levelAfter(off), std::min(resume, at.soc), at.soc), target));
}

// The 5 V hold of a cut would leave the plan's on-window without a charge: it goes while the
// off-window runs, as nobody may be there to release it. The hold counts as released only once the
// plan's release is written: a plan replaced in the queue leaves it standing.
QStringList withHoldReleased(const ControlEngine& engine, QStringList plan)
{
    if (!plan.isEmpty() && plan.first() != dongle::kVOLT0 && engine.fiveVoltHoldMayStand()
        && !engine.effectivePassthroughState())
        plan.prepend(QString(dongle::kVOLT0));
    return plan;
}

// On battery nobody can tell when the adapter comes back (a sleep may last days), and every timer
// ends with the output off: a window armed now may have run out by then, and the laptop would run
// flat on its adapter with nobody watching. The timer is cleared and the output left on instead; a
// laptop that charges past its limit once loses less than one that runs flat on its charger.
QStringList batteryLetGo()
{
    return {QString(dongle::kPWMT0), QString(dongle::kPIO21)};
}

// A plan that leaves the output passing power once it is written, and arms no timer to end that.
bool endsPassingPower(const QStringList& plan)
{
    return !plan.isEmpty() && plan.last() == dongle::kPIO21;
}

// The plan that holds the limit while nobody watches (a sleep, a shutdown), sized by the
// drain learned over past sleeps; its off-window ends above the floor at `floorDrainPctPerHour`, and
// while the floor holds it is a charge window to the release level. On battery the output is left on
// with no timer, for an adapter plugged in at any time. Empty where the engine does not steer the
// output.
QStringList unwatchedPlan(ControlEngine& engine, const Levels& at, double floorDrainPctPerHour)
{
    if (!engineSteers(engine) || at.soc < 0)
        return {};
    // At the floor the window charges to the limit, or higher, to the level that holds the floor for
    // the dongle's longest timer: the floor's own release level would be spent within hours.
    if (floorHolds(engine)) {
        if (runsOnBattery(*engine.batteryEngine))
            return withHoldReleased(engine, batteryLetGo());
        return withHoldReleased(
            engine, chargeWindow(unwatchedFloorWindow(at.soc, unwatchedChargeSeconds(engine, at.soc, at.limit))));
    }
    if (knownOnBattery(engine))
        return withHoldReleased(engine, batteryLetGo());
    if (at.soc < at.limit && engine.lastDesiredChargingState.get())
        return withHoldReleased(engine, chargeWindow(unwatchedChargeSeconds(engine, at.soc, at.limit)));
    // At or below the resume level too: the awake plan armed now ends passing power to its longest,
    // which a night must not inherit; the cut's plan then switches the output on after its shortest
    // off-window and charges back to the limit only.
    if (takesOffTimer(engine))
        return withHoldReleased(
            engine, cutPlan(engine, at, {sleepDrainPctPerHour(), floorDrainPctPerHour, true}, false));
    return {};
}

// The user's manual switch holds the output off: its "Output off" is this off-timer, renewed while the
// link holds and left at the session's end. The switch's choice stands, and so does the floor, which
// outranks it: off until the battery would reach the floor at `floorDrainPctPerHour`, then a window
// that passes power, to the dongle's longest while awake, or with `unwatched` (a sleep, a shutdown)
// to the level holding the floor, as the floor's own plan for nobody watching does. Empty under any
// other switch state.
QStringList switchedOffPlan(ControlEngine& engine, const Levels& at, double floorDrainPctPerHour, bool unwatched)
{
    if (!switchHoldsTheOutputOff(engine) || at.soc < 0)
        return {};
    if (floorHolds(engine)) {
        if (runsOnBattery(*engine.batteryEngine))
            return withHoldReleased(engine, batteryLetGo());
        return withHoldReleased(
            engine, chargeWindow(unwatched ? unwatchedFloorWindow(at.soc, 0) : awakeChargeWindowSeconds()));
    }
    const int off = windowSeconds(secondsToFloor(at.soc, floorDrainPctPerHour));
    const int levelAfter = std::max(
        static_cast<int>(std::floor(at.soc - floorDrainPctPerHour * off / 3600.0)), BatteryFloor::kFloorLevel);
    return withHoldReleased(
        engine, offThenOn(off, unwatched ? unwatchedFloorWindow(levelAfter, 0) : awakeChargeWindowSeconds()));
}

// Every plan with a timer ends with the output off: should the link stay away, only the note of our
// plan brings supervision back while the laptop sees no power.
void rememberOurPlan(const ControlEngine& engine)
{
    std::optional<QString> device;
    if (engine.lastConnectedPeripheralUUID)
        device = engine.lastConnectedPeripheralUUID->toString(QUuid::WithoutBraces).toUpper();
    ChargePathMemory::recordTimerPlan(device);
}

// The first window the plan runs: what it is renewed by (a release of the 5 V hold may come first).
int firstWindow(const QStringList& plan)
{
    for (const QString& command : plan)
        if (command.startsWith(QLatin1String("AT+TM")))
            return command.mid(7).toInt();
    return 0;
}

// What the dongle's timer holds from now: `plan`, armed by `commands` on the current link. A plan of
// another kind, or on another link, is noted for supervision (it ends with the output off). Tells
// whether it changed.
bool recordArmedPlan(ControlEngine& engine, Plan plan, const QStringList& commands)
{
    auto& held = engine.dongleTimer;
    const std::uint64_t generation = engine.ble->connectionGeneration();
    const bool changed = held.armed != plan || held.generation != generation;
    if (changed)
        rememberOurPlan(engine);
    const double now = Clock::uptime();
    held.armed = plan;
    held.armedUptime = now;
    held.clearSentUptime.reset();
    held.generation = generation;
    held.firstWindowSeconds = firstWindow(commands);
    // A renewal may be lost on the way: the dongle may still run any off-window of this stretch.
    const double offEnds = now + held.firstWindowSeconds;
    if (plan != Plan::cut && plan != Plan::switchedOff)
        held.offWindowEndsEarliest.reset();
    else if (changed || !held.offWindowEndsEarliest)
        held.offWindowEndsEarliest = offEnds;
    else
        held.offWindowEndsEarliest = std::min(*held.offWindowEndsEarliest, offEnds);
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    return changed;
}

Plan wantedPlan(const ControlEngine& engine)
{
    if (engine.dongleTimer.sleepPlan)
        return Plan::sleep;
    if (switchHoldsTheOutputOff(engine))
        return Plan::switchedOff;
    // The floor first, also ahead of the engine's own decision: an engine that cannot decide (its
    // first answers still missing, replies garbled) would otherwise renew the cut's off-window for
    // as long as the battery lasts. The charge window switches the output on in the dongle itself.
    if (engineSteers(engine) && floorHolds(engine))
        return Plan::charge;
    if (mayHoldTheCut(engine))
        return Plan::cut;
    if (chargesTowardTheLimit(engine))
        return Plan::charge;
    return Plan::none;
}

// Letting go: a 5 V hold may be in a USB-PD dongle whatever the engine believes (its release lost
// with a link, a hold from before this run); whoever set it, it goes. Only passthrough keeps the
// output at 5 V.
bool fiveVoltHoldToRelease(const ControlEngine& engine)
{
    if (engine.effectivePassthroughState())
        return false;
    if (engine.fiveVoltHoldMayStand())
        return true;
    // The dongle's own limiter decides its output, and is left to it.
    if (EngineProcessState::shared().hardwareModeActive)
        return false;
    const auto& settings = SettingsStore::shared().settings();
    return engine.hasValidSelectedDevice()
        && settings[static_cast<std::size_t>(engine.currentSelectedDevice)].hasPowerDeliveryCapability;
}

const char* planName(Plan plan)
{
    switch (plan) {
    case Plan::charge:
        return "charge";
    case Plan::cut:
        return "cut";
    case Plan::sleep:
        return "sleep";
    case Plan::switchedOff:
        return "manual switch off";
    case Plan::none:
        break;
    }
    return "none";
}

} // namespace

int unwatchedFloorCeiling()
{
    const int holding = levelHoldingTheFloor();
    return std::min(holding + holding / 4, 100);
}

bool takesTimerPlans(const QString& deviceType)
{
    const QString lower = deviceType.toLower();
    return !lower.isEmpty() && (lower.contains(QLatin1String("ffd6")) || lower.contains(QLatin1String("ffaa")));
}

QStringList unwatchedPlanForRecord(const SettingsStruct& record, int soc, bool onBattery)
{
    if (soc < 0 || soc > 100 || !takesTimerPlans(record.deviceType))
        return {};
    const int limit = static_cast<int>(std::clamp<std::int64_t>(record.chargeLimit, 0, 100));
    const int resume
        = std::max(limit - static_cast<int>(std::clamp<std::int64_t>(record.allowedChargeDrop, 0, 100)), 0);
    // The quickest pace known: an on-window sized with it ends at the limit or below.
    const auto onSeconds = [](int from, int to) {
        if (from >= to)
            return 0;
        const double measured = EngineProcessState::shared().dongleTimerRates.chargeSecondsPerPercent;
        const double perPercent
            = measured > 0 ? std::min(measured, kDefaultChargeSecondsPerPercent) : kDefaultChargeSecondsPerPercent;
        return clampSeconds(perPercent * (to - from));
    };
    // The floor first: while it holds (5 %, until 10 %) the plan charges whatever the limit, and as far
    // as the level that holds the floor for the dongle's longest timer.
    const int target = std::max(limit, BatteryFloor::kReleaseLevel);
    if (soc <= BatteryFloor::kFloorLevel || BatteryFloor::shared().belowFloor()) {
        if (onBattery)
            return batteryLetGo();
        return chargeWindow(unwatchedFloorWindow(soc, onSeconds(soc, limit)));
    }
    // Above the floor only with no cut of ours in the dongle (the engine's, the check's test cut, a
    // plan's off-window): behind one the laptop on its adapter sees no power either.
    if (onBattery && !(record.deviceAddress && ChargePathMemory::wasCutByUs(QSet<QUuid> {*record.deviceAddress})))
        return batteryLetGo();
    if (soc < limit)
        return chargeWindow(std::max(onSeconds(soc, limit), kShortestWindowSeconds));
    bool known = false;
    const int firmware = record.hardwareFirmwareVersion ? record.hardwareFirmwareVersion->toInt(&known) : 0;
    if (known && firmware > 0 && firmware < 15)
        return {};
    const int offTo = std::max(resume, BatteryFloor::kFloorLevel);
    const double drain = sleepDrainPctPerHour();
    const double off = std::min((soc - offTo) * 3600.0 / drain, secondsToFloor(soc, drain));
    return offThenOn(windowSeconds(off), std::max(onSeconds(offTo, target), kShortestWindowSeconds));
}

// Learns this laptop's pace from whole-percent steps: the drain while nothing charges (the drain a
// held cut waits out) and the time a percent takes on the adapter (what an on-window is sized with).
void ControlEngine::noteLevelForDongleTimer(int level, bool charging)
{
    auto& r = EngineProcessState::shared().dongleTimerRates;
    const double now = Clock::uptime();
    if (level < 0 || level > 100) {
        r.anchorLevel = -1;
        return;
    }
    if (r.anchorLevel < 0 || charging != r.anchorCharging || std::abs(level - r.anchorLevel) > 3
        || (charging ? level < r.anchorLevel : level > r.anchorLevel)) {
        // A new stretch: its first step starts at an unknown point within the percent.
        r.anchorLevel = level;
        r.anchorCharging = charging;
        r.anchorUptime.reset();
        return;
    }
    if (level == r.anchorLevel)
        return;
    if (r.anchorUptime) {
        const double perPercent = (now - *r.anchorUptime) / std::abs(level - r.anchorLevel);
        if (charging)
            r.chargeSecondsPerPercent = std::max(perPercent, kQuickestChargeSecondsPerPercent);
        else
            r.drainPctPerHour = 3600.0 / perPercent;
    }
    r.anchorLevel = level;
    r.anchorUptime = now;
}

void ControlEngine::refreshDongleTimerPlan(bool afterOutputCommand)
{
    if (!ble || !ble->isPeripheralConnected() || !ble->hasMessageSender())
        return;
    // A USB-PD ramp owns the timer while it runs: its renegotiation cut carries its own off-timer.
    // Not on the way to sleep: the sleep's plan goes out again behind any output command.
    if (hasDesktopPDRamp() && !dongleTimer.sleepPlan)
        return;
    const std::uint64_t generation = ble->connectionGeneration();
    const double now = Clock::uptime();
    auto& processState = EngineProcessState::shared();
    auto& held = dongleTimer;
    const Plan plan = wantedPlan(*this);

    if (plan == Plan::none) {
        // Before its first decision the engine leaves the plan it found, or the one it armed on taking
        // over: that plan holds the output until the decision.
        if (controlEngineRunning.get() && !initialQueriesComplete)
            return;
        held.armed = Plan::none;
        held.armedUptime.reset();
        // The laptop fail-safe window of the command planning is its own timer and stays.
        const bool chargeWindowOfPlanning = laptopActiveFailsafe.sentPWMT1 || laptopActiveFailsafe.ownsLiveWindow;
        if (!processState.outputCutTimerMayBeArmed || (engineSteers(*this) && chargeWindowOfPlanning))
            return;
        // An engine not (or no longer) running leaves the timer to the plan it finds: it holds the
        // output until the engine has taken control, or after it has gone.
        if (!controlEngineRunning.get())
            return;
        if (engineSteers(*this)) {
            // Only an output the dongle reports on, on this link, with power reaching the host (a
            // report can be older than the timer's own switch-off) lets the timer go: a start the
            // dongle does not take leaves the timer to switch the output on.
            if (!outputGateReport || !outputGateReport->on || outputGateReport->generation != generation)
                return;
            if (runsOnBattery(*batteryEngine))
                return;
        }
        // The timer counts as cleared on the dongle's answer only: a clear dropped on the way, or one
        // the dongle failed, goes out again.
        if (held.clearSentUptime && held.clearGeneration == generation
            && now - *held.clearSentUptime < kTimerClearRetrySeconds)
            return;
        std::weak_ptr<ControlEngine> weak = weak_from_this();
        ble->enqueueGuardedMessages({QString(dongle::kPWMT0)},
            [weak, generation] {
                auto strong = weak.lock();
                return strong && strong->ble->connectionGeneration() == generation && wantedPlan(*strong) == Plan::none;
            },
            {});
        held.clearSentUptime = now;
        held.clearGeneration = generation;
        VoltaroLogger::important(engineSteers(*this)
                ? QStringLiteral("Dongle timer clearing - nothing for it to hold")
                : QStringLiteral("Dongle timer clearing - the output is in the user's hands"),
            kControl);
        return;
    }

    // The sleep's plan is armed once and never replaced; any plan goes out again after an output
    // command (a dongle may end its timer on one) and when the link or the kind changed; the others
    // are renewed with fresh figures.
    const bool sameLink = held.armedUptime && held.generation == generation && held.armed == plan;
    const double renewal = std::min(kDongleTimerPlanRenewal, std::max(5.0, held.firstWindowSeconds / 2.0));
    if (sameLink && !afterOutputCommand && !held.outputCommandSinceArm
        && (plan == Plan::sleep || now - *held.armedUptime < renewal))
        return;

    const Levels at = levels(*this);
    if (at.soc < 0)
        return;
    QStringList commands;
    switch (plan) {
    case Plan::sleep:
        // A 5 V hold that came after the sleep's plan (the check after a cut) goes with it again.
        commands = withHoldReleased(*this, held.sleepCommands);
        break;
    case Plan::cut:
        if (!takesOffTimer(*this))
            return;
        commands = withHoldReleased(*this, cutPlan(*this, at, awakePace(), held.armed != Plan::cut));
        break;
    case Plan::charge:
        // At the limit the cut follows, unless the floor charges there.
        if (at.soc >= at.limit && !floorHolds(*this))
            return;
        commands = chargeWindow(awakeChargeWindowSeconds());
        break;
    case Plan::switchedOff:
        commands = switchedOffPlan(*this, at, awakeFloorDrainPctPerHour(), false);
        break;
    case Plan::none:
        break;
    }
    if (commands.isEmpty())
        return;
    // After an output command the plan counts as in the dongle again once its timer command is
    // written, not when queued: a copy dropped in the queue (a resume came first) leaves it to go out
    // again. One copy on its way is enough.
    if (sameLink && held.outputCommandSinceArm && ble->hasMessageOnItsWay(commands.last()))
        return;
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    ble->enqueueGuardedMessages(commands,
        [weak, generation, plan] {
            auto strong = weak.lock();
            return strong && strong->ble->connectionGeneration() == generation && wantedPlan(*strong) == plan;
        },
        {});
    const bool changed = recordArmedPlan(*this, plan, commands);
    const QString line = QStringLiteral("Dongle timer (%1): %2").arg(planName(plan), commands.join(QLatin1Char(' ')));
    if (changed)
        VoltaroLogger::important(line, kControl);
    else
        VoltaroLogger::debug(line, kControl);
}

// Every cut of the engine goes out here (dongle_cut.h). Where the dongle takes an off-timer the cut
// is the timer's arming, handed to `writeOutputOff` as the output-off: its writer queues it with its
// own gate, or writes it at once with `direct`. No output command goes with it, so whenever the link
// goes during the cut the dongle passes power or is off under a timer that gives the power back. The
// dongle is asked for its output behind it, as the arming's answer says only the timer's mode. Where
// no off-timer can be armed the cut is the bare output-off. Tells whether the output-off was handed on.
bool ControlEngine::writeCut(bool direct, const OutputOffWriter& writeOutputOff)
{
    const auto bare = [&] { return writeOutputOff(QString(dongle::kPIO20), {}); };
    if (!ble || !ble->isPeripheralConnected() || !pauseCutsTheOutput(*this) || dongleTimer.sleepPlan
        || !takesOffTimer(*this) || (!direct && !ble->hasMessageSender()))
        return bare();
    const Levels at = levels(*this);
    if (at.soc < 0)
        return bare();
    const QStringList commands = withHoldReleased(*this, cutPlan(*this, at, awakePace(), true));
    const std::uint64_t generation = ble->connectionGeneration();
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    const auto write = [&](const QStringList& part) {
        if (direct) {
            for (const QString& command : part)
                ble->writeValue(command);
            return;
        }
        ble->enqueueGuardedMessages(part,
            [weak, generation] {
                auto strong = weak.lock();
                return strong && strong->ble->connectionGeneration() == generation && pauseCutsTheOutput(*strong);
            },
            {});
    };
    write(commands.mid(0, commands.size() - 1));
    std::function<void(const QString&)> written;
    if (!direct)
        written = [weak, generation](const QString&) {
            auto strong = weak.lock();
            if (strong && strong->ble->connectionGeneration() == generation)
                strong->noteCutArmingWritten();
        };
    const bool handed = writeOutputOff(commands.last(), written);
    if (!handed)
        return false;
    if (!direct)
        cutArmingOnItsWay = generation;
    write({QString::fromLatin1(kOutputQuery)});
    recordArmedPlan(*this, Plan::cut, commands);
    VoltaroLogger::important(QStringLiteral("Dongle timer (cut): ") + commands.join(QLatin1Char(' ')), kControl);
    return true;
}

bool ControlEngine::outputOffOnItsWay() const
{
    if (ble->hasMessageOnItsWay(QString(dongle::kPIO20)))
        return true;
    return cutArmingOnItsWay && *cutArmingOnItsWay == ble->connectionGeneration()
        && ble->hasMessageOnItsWay(QString::fromLatin1(kCutArming));
}

void ControlEngine::noteCutArmingWritten()
{
    cutArmingOnItsWay.reset();
    noteOutputOffWritten(QString::fromLatin1(kCutArming));
}

namespace {

// A command that switches the output, arms or clears a timer, or puts on a 5 V hold: what a sleep's
// plan replaces. Queries change nothing.
bool switchesOutputOrTimer(const QString& command)
{
    if (command.endsWith(QLatin1Char('?')))
        return false;
    return command == dongle::kPIO20 || command == dongle::kPIO21 || command == dongle::kVOLT5
        || command.startsWith(QLatin1String("AT+TMON")) || command.startsWith(QLatin1String("AT+TMOF"))
        || command.startsWith(QLatin1String("AT+PWMT"));
}

// A command that sets the USB-PD level or half power the output runs at.
bool setsPowerMode(const QString& command)
{
    return !command.endsWith(QLatin1Char('?'))
        && (command.startsWith(QLatin1String("AT+PDMO")) || command.startsWith(QLatin1String("AT+HALF")));
}

// The sleep's plan is what the dongle holds until the wake: armed once, sent again behind any output
// command, and the engine's own decisions wait for the wake.
void holdSleepPlan(ControlEngine& engine, const QStringList& plan)
{
    rememberOurPlan(engine);
    auto& held = engine.dongleTimer;
    held.sleepPlan = true;
    held.sleepCommands = plan;
    held.armed = Plan::sleep;
    held.armedUptime = Clock::uptime();
    held.generation = engine.ble->connectionGeneration();
    held.outputCommandSinceArm = false;
    held.sleepPlanWritten = false;
    held.sleepCommandsTaken.clear();
    held.sleepPlanCutShortSaid = false;
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
}

// What the lines of the plan left for nobody watching name: a sleep, or the shutdown that leaves
// the same plan.
QString unwatchedOccasion()
{
    return EngineProcessState::shared().shutdownPending ? QStringLiteral("Shutdown") : QStringLiteral("Sleep");
}

} // namespace

bool ControlEngine::preSleepWorkDone() const
{
    if (!ble)
        return true;
    if (!dongleTimer.sleepPlan)
        return !ble->hasQueuedMessages();
    // Replies to queries still waiting do not keep the system awake; the plan does, and so does a
    // power mode still waiting, which the plan goes out again behind.
    return dongleTimer.sleepPlanWritten && !ble->hasQueuedMessage([](const QString& command) {
        return switchesOutputOrTimer(command) || setsPowerMode(command);
    });
}

// Before a sleep: the unwatched plan, armed at the head of the queue and held until the wake.
// Returns the plan (empty when there is none).
QStringList ControlEngine::armSleepPlan()
{
    const Levels at = levels(*this);
    // Asleep the load is the sleep's own, and what the sleeps measured is what the night drains.
    const QStringList plan = unwatchedPlan(*this, at, sleepDrainPctPerHour());
    if (plan.isEmpty() || !ble->hasMessageSender())
        return {};
    holdSleepPlan(*this, plan);
    // The power mode the night runs at goes ahead of the plan, which nothing follows: a mode still
    // waiting (the user's choice of a moment ago), or the one a USB-PD ramp under way was bringing,
    // which would otherwise go with the ramp and leave the night on 5 V under a window sized for USB-PD.
    QStringList mode;
    ble->removeQueuedMessages([&mode](const QString& command) {
        if (!setsPowerMode(command))
            return false;
        mode << command;
        return true;
    });
    // A USB-PD ramp under way would go on with its output-on, charge window and renegotiation cut
    // after the plan; it starts again after the wake if the charge still wants it.
    if (desktopPDRamp) {
        mode = StoredPowerMode::powerModeCommands(currentSelectedDevice, StoredPowerMode::effectiveMode(*this), true);
        cancelDesktopPDRamp(false);
    }
    // The plan is what the dongle holds for the night: output and timer commands still waiting (a
    // cut or a charge just decided, its awake plan, a USB-PD ramp's start with its charge window)
    // would replace it once written, and the system may be asleep before a second copy goes out.
    const QString occasion = unwatchedOccasion();
    const int dropped = ble->removeQueuedMessages(switchesOutputOrTimer);
    if (dropped > 0)
        VoltaroLogger::important(QStringLiteral("%1: %2 waiting output and timer commands dropped for the %3's plan")
                                     .arg(occasion)
                                     .arg(dropped)
                                     .arg(occasion.toLower()),
            kControl);
    // Nor does a 5 V hold go on behind it: nobody is there to release it when the plan gives the
    // power back.
    if (postPauseVoltageCheckTimer) {
        postPauseVoltageCheckTimer->invalidate();
        postPauseVoltageCheckTimer.reset();
    }
    // One block at the head of the queue: the dongle must take the timers in this order, also when
    // other commands are still waiting.
    ble->enqueueMessagesAtFront(mode + plan);
    if (!mode.isEmpty())
        VoltaroLogger::important(
            occasion + QStringLiteral(": power mode ahead of the plan: ") + mode.join(QLatin1Char(' ')), kControl);
    // Said as it goes out; what the dongle took of it is said once it answers, or the link goes first.
    if (endsPassingPower(plan))
        VoltaroLogger::important(
            formatC("%s on battery: the Voltaro is to be left with its output on and no timer (%s going out), so "
                    "that a charger plugged in %s charges the laptop (SoC %d%%, limit %d%%)",
                qPrintable(occasion), qPrintable(plan.join(QLatin1Char(' '))),
                EngineProcessState::shared().shutdownPending ? "while it is off" : "during the sleep", at.soc,
                at.limit),
            kControl);
    else
        VoltaroLogger::important(
            formatC("%s: charge plan going out to the Voltaro: %s (SoC %d%%, limit %d%%, resume %d%%, "
                    "drain %.1f%%/h)",
                qPrintable(occasion), qPrintable(plan.join(QLatin1Char(' '))), at.soc, at.limit, at.resume,
                sleepDrainPctPerHour()),
            kControl);
    return plan;
}

// At the wake (the pace across a sleep is the sleep's, not the laptop's while awake).
void ControlEngine::endSleepPlan()
{
    EngineProcessState::shared().dongleTimerRates.anchorLevel = -1;
    if (!dongleTimer.sleepPlan)
        return;
    dongleTimer.sleepPlan = false;
    dongleTimer.sleepCommands.clear();
    dongleTimer.armedUptime.reset(); // the next refresh arms what the state then asks for
}

void ControlEngine::noteDongleTimerCleared()
{
    auto& held = dongleTimer;
    if (!held.clearSentUptime || !ble || held.clearGeneration != ble->connectionGeneration()
        || held.armed != Plan::none)
        return;
    held.clearSentUptime.reset();
    EngineProcessState::shared().outputCutTimerMayBeArmed = false;
    ChargePathMemory::forgetTimerPlan(QStringLiteral("the dongle's timer cleared"));
    VoltaroLogger::important(QStringLiteral("Dongle timer cleared"), kControl);
}

bool ControlEngine::dongleTimerSwitchedOutputOn() const
{
    const auto& held = dongleTimer;
    if (!ble || !held.armedUptime || held.generation != ble->connectionGeneration())
        return false;
    // The floor's charge window, armed against a pause the engine has yet to end.
    if (held.armed == Plan::charge && floorHolds(*this))
        return true;
    if ((held.armed != Plan::cut && held.armed != Plan::switchedOff) || !held.offWindowEndsEarliest)
        return false;
    // A few seconds of slack: the dongle's clock and the report of the switch-on.
    return Clock::uptime() >= *held.offWindowEndsEarliest - 5.0;
}

void ControlEngine::noteOutputCommandForDongleTimer(const QString& command)
{
    // Nothing follows the sleep's plan: a power mode written after it (the user's choice, a
    // recovery's) sends the plan again behind it, and the sleep waits for that.
    if (dongleTimer.sleepPlan && setsPowerMode(command)) {
        dongleTimer.sleepPlanWritten = false;
        dongleTimer.outputCommandSinceArm = true;
        std::weak_ptr<ControlEngine> weak = weak_from_this();
        MainQueue::post([weak] {
            if (auto strong = weak.lock())
                strong->refreshDongleTimerPlan();
        });
        return;
    }
    // Before a sleep the plan must be the last the dongle took: an output command after it (one on
    // its way as the plan was armed, a decision made since) sends the plan again, and the sleep waits.
    if (dongleTimer.sleepPlan && command != dongle::kVOLT5 && switchesOutputOrTimer(command)) {
        auto& held = dongleTimer;
        const bool wasWritten = held.sleepPlanWritten;
        held.sleepPlanWritten = !held.sleepCommands.isEmpty() && command == held.sleepCommands.last();
        // What the dongle took of the plan, as it answers: the plan's commands in their order; any
        // other one means the plan goes out again.
        if (!held.sleepCommands.isEmpty() && command == held.sleepCommands.first())
            held.sleepCommandsTaken = {command};
        else if (held.sleepCommandsTaken.size() < held.sleepCommands.size()
            && command == held.sleepCommands[held.sleepCommandsTaken.size()])
            held.sleepCommandsTaken << command;
        else if (!held.sleepCommands.contains(command))
            held.sleepCommandsTaken.clear();
        if (held.sleepPlanWritten && !wasWritten) {
            held.sleepPlanCutShortSaid = false;
            VoltaroLogger::important(unwatchedOccasion() + QStringLiteral(": the Voltaro took its plan: ")
                    + held.sleepCommands.join(QLatin1Char(' ')),
                kControl);
        }
    }
    // A sleep's plan that lets go ends with its own output-on: only a cut after it sends it again.
    if (command == dongle::kPIO21 && dongleTimer.sleepPlan && endsPassingPower(dongleTimer.sleepCommands))
        return;
    if (command == dongle::kPIO20 || command == dongle::kPIO21)
        dongleTimer.outputCommandSinceArm = true;
    else if (command == dongle::kPWMT1 || command == dongle::kPWMT2 || command == dongle::kPWMT0)
        dongleTimer.outputCommandSinceArm = false;
}

void sayWhatTheDongleTookOfTheSleepPlan(ControlEngine& engine)
{
    auto& held = engine.dongleTimer;
    if (!held.sleepPlan || held.sleepPlanWritten || held.sleepPlanCutShortSaid || held.sleepCommands.isEmpty())
        return;
    held.sleepPlanCutShortSaid = true;
    const QStringList& taken = held.sleepCommandsTaken;
    const QString took = taken.isEmpty() ? QStringLiteral("none of it")
                                         : taken.join(QLatin1Char(' ')) + QStringLiteral(", not ")
            + held.sleepCommands.mid(taken.size()).join(QLatin1Char(' '));
    VoltaroLogger::important(
        QStringLiteral("%1: the link went before the Voltaro took all of its plan (%2): it took %3")
            .arg(unwatchedOccasion(), held.sleepCommands.join(QLatin1Char(' ')), took),
        kControl);
}

QStringList briefCutOffTimer(ControlEngine& engine)
{
    // Cleared, or replaced by the charge window, once power reaches the host again.
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    const Levels at = levels(engine);
    if (at.soc < 0)
        return offThenOn(kBriefCutOffSeconds, kMaxTimerSeconds);
    // At or above the limit the output stays off until the resume level, as for a held cut: an
    // on-window of nothing would leave it off for good.
    if (at.soc >= at.limit && takesOffTimer(engine) && !floorHolds(engine))
        return cutPlan(engine, at, awakePace(), false);
    return offThenOn(kBriefCutOffSeconds, awakeChargeWindowSeconds());
}

bool armTakeOverPlan(ControlEngine& engine)
{
    const auto& ble = engine.ble;
    if (!ble || !ble->isPeripheralConnected() || !ble->hasMessageSender() || userOwnsTheOutput()
        || !engine.hasValidSelectedDevice())
        return false;
    const auto& record = SettingsStore::shared().settings()[static_cast<std::size_t>(engine.currentSelectedDevice)];
    if (!takesTimerPlans(record.deviceType))
        return false;
    const Levels at = levels(engine);
    if (at.soc < 0)
        return false;
    // On the way to sleep the engine takes over with the sleep's plan, the one the check leaves, and
    // keeps it until the wake: the awake take-over window would charge a sleeping laptop for hours.
    if (EngineProcessState::shared().systemSleepPending) {
        const bool onBattery = runsOnBattery(*engine.batteryEngine);
        const QStringList plan = unwatchedPlanForRecord(record, at.soc, onBattery);
        if (plan.isEmpty())
            return false;
        ble->enqueueMessagesAtFront(plan);
        holdSleepPlan(engine, plan);
        VoltaroLogger::important(
            QStringLiteral("Dongle timer (taking over on the way to %1): ").arg(unwatchedOccasion().toLower())
                + plan.join(QLatin1Char(' ')),
            kControl);
        return true;
    }
    // At or above the limit the engine cuts within moments of its start; the timer does not cut
    // first, as a cut the engine did not make reads to it as the power going.
    const QStringList commands
        = chargeWindow(at.soc < at.limit || floorHolds(engine) ? awakeChargeWindowSeconds() : kTakeOverAtLimitSeconds);
    ble->enqueueMessagesAtFront(commands);
    recordArmedPlan(engine, Plan::charge, commands);
    engine.dongleTimer.outputCommandSinceArm = false;
    VoltaroLogger::important(
        QStringLiteral("Dongle timer (taking over): ") + commands.join(QLatin1Char(' ')), kControl);
    return true;
}

QStringList chargeWindowBehindRampStart(ControlEngine& engine)
{
    const auto& ble = engine.ble;
    if (!ble || !ble->isPeripheralConnected() || !engineSteers(engine))
        return {};
    // On the way to sleep the ramp carries the sleep's plan again: the window of a plan left awake
    // would charge a sleeping laptop to full.
    if (engine.dongleTimer.sleepPlan) {
        QStringList commands = engine.dongleTimer.sleepCommands;
        commands.removeIf([](const QString& command) {
            return !command.startsWith(QLatin1String("AT+TM")) && !command.startsWith(QLatin1String("AT+PWMT"));
        });
        VoltaroLogger::important(
            QStringLiteral("Dongle timer (sleep, behind the ramp's start): ") + commands.join(QLatin1Char(' ')),
            kControl);
        return commands;
    }
    const Levels at = levels(engine);
    if (at.soc < 0 || (at.soc >= at.limit && !floorHolds(engine)))
        return {};
    const QStringList commands = chargeWindow(awakeChargeWindowSeconds());
    VoltaroLogger::important(
        QStringLiteral("Dongle timer (charge, behind the ramp's start): ") + commands.join(QLatin1Char(' ')), kControl);
    return commands;
}

void noteChargeWindowBehindRampStartWritten(ControlEngine& engine)
{
    // On the way to sleep the ramp carried the sleep's plan, which stays the one armed.
    if (!engine.ble || !engine.ble->isPeripheralConnected() || engine.dongleTimer.sleepPlan)
        return;
    recordArmedPlan(engine, Plan::charge, chargeWindow(awakeChargeWindowSeconds()));
}

QStringList offTimerCut(ControlEngine& engine)
{
    const Levels at = levels(engine);
    if (!takesOffTimer(engine) || at.soc < 0)
        return {};
    // A timer of ours may be in the dongle from now: it is cleared once the output is seen on again.
    rememberOurPlan(engine);
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    return withHoldReleased(engine, cutPlan(engine, at, awakePace(), false));
}

bool writeSwitchedOffPlan(ControlEngine& engine)
{
    const auto& ble = engine.ble;
    if (!ble || !ble->isPeripheralConnected() || !ble->hasMessageSender())
        return false;
    const QStringList plan = switchedOffPlan(engine, levels(engine), awakeFloorDrainPctPerHour(), false);
    if (plan.isEmpty())
        return false;
    const std::uint64_t generation = ble->connectionGeneration();
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    ble->enqueueGuardedMessages(plan + QStringList {QString::fromLatin1(kOutputQuery)},
        [weak, generation] {
            auto strong = weak.lock();
            return strong && strong->ble->connectionGeneration() == generation && switchHoldsTheOutputOff(*strong);
        },
        {});
    recordArmedPlan(engine, Plan::switchedOff, plan);
    engine.dongleTimer.outputCommandSinceArm = false;
    VoltaroLogger::important(
        QStringLiteral("Dongle timer (manual switch off): ") + plan.join(QLatin1Char(' ')), kControl);
    return true;
}

bool switchSetToOutputOff(const ControlEngine& engine)
{
    const auto& flags = GlobalVoltaroState::shared();
    if (!engine.controlEngineRunning.get() || !flags.manualSwitchModeEnabled.get()
        || EngineProcessState::shared().hardwareModeActive)
        return false;
    const std::optional<bool> on
        = engine.manualSwitchOutputWish ? engine.manualSwitchOutputWish : flags.manualSwitchPowerOn.get();
    return on == std::optional<bool>(false);
}

namespace {

// `keepSwitchedOff`: the manual switch's "Output off" stays on its off-timer (an unplug, where the
// power's absence may be the switch's own doing). Anywhere else it ends with the let-go: the
// dongle's one timer cycle cannot be off now and on for good, and its off-timer's last window ends
// with the output off, so a laptop left on with nobody watching would run flat.
bool letGo(ControlEngine& engine, const QString& why, bool keepSwitchedOff)
{
    const auto& ble = engine.ble;
    if (!ble || !ble->isPeripheralConnected())
        return false;
    auto& processState = EngineProcessState::shared();
    // Output, timer and power-mode commands still waiting (a cut, its 5 V hold, a ramp's steps) would
    // come after and undo it.
    const int dropped = ble->removeQueuedMessages(
        [](const QString& command) { return switchesOutputOrTimer(command) || setsPowerMode(command); });
    if (dropped > 0)
        VoltaroLogger::important(
            QStringLiteral("%1 waiting output, timer and power-mode commands dropped for the let-go").arg(dropped),
            kControl);
    if (keepSwitchedOff && switchHoldsTheOutputOff(engine)) {
        const QStringList plan = switchedOffPlan(engine, levels(engine), awakeFloorDrainPctPerHour(), false);
        if (!plan.isEmpty()) {
            for (const QString& command : plan)
                ble->writeValue(command);
            rememberOurPlan(engine);
            processState.outputCutTimerMayBeArmed = true;
            VoltaroLogger::important(QStringLiteral("Letting go of the Voltaro (") + why
                    + QStringLiteral("): the manual switch's Output off stands on its timer: ")
                    + plan.join(QLatin1Char(' ')),
                kControl);
            return false;
        }
    }
    // Unless the user owns the output, it is switched on whatever was last sent: a cut of ours, or a
    // start the dongle did not take, both look like an unplug, and an output that is on stays on.
    // The switch's "Output off" is switched on too.
    const bool switchOffEnds = switchSetToOutputOff(engine);
    const bool userOwns = userOwnsTheOutput() && !switchOffEnds;
    // A 5 V hold would keep the output off its USB-PD level, also one the user switches on later.
    if (fiveVoltHoldToRelease(engine))
        ble->writeValue(QString(dongle::kVOLT0));
    // The output comes on at the power mode the user chose, not at one a cut or a pause left (a
    // mode chosen in the moments before a cut has its commands dropped with the cut's).
    QString modeWritten;
    if (!userOwns) {
        PowerMode mode = PowerMode::fullPD;
        const QStringList modeCommands = StoredPowerMode::letGoCommands(engine, mode);
        for (const QString& command : modeCommands)
            ble->writeValue(command);
        if (!modeCommands.isEmpty()) {
            engine.lastAppliedPowerMode.set(mode);
            modeWritten = QStringLiteral(", ") + modeCommands.join(QLatin1Char(' '));
        }
    }
    // The output-on goes ahead of the timer's clearing: the other way round a link lost between the
    // two would leave the output of a held cut off with no timer. Should it go after the output-on, a
    // dongle that keeps its timer still has the cut's, which gives the power back.
    if (!userOwns)
        ble->writeValue(QString(dongle::kPIO21));
    ble->writeValue(QString(dongle::kPWMT0));
    processState.outputCutTimerMayBeArmed = false;
    // The engine goes before the dongle's answer could tell it the timer is clear: with the timer
    // cleared nothing of ours holds the power off, and nobody is to come back for it.
    ChargePathMemory::forgetTimerPlan(QStringLiteral("let go (") + why + QStringLiteral(")"));
    VoltaroLogger::important(QStringLiteral("Letting go of the Voltaro (") + why
            + (switchOffEnds   ? QStringLiteral("): the manual switch's Output off ends here: timer cleared, output on")
                    : userOwns ? QStringLiteral("): timer cleared, output left as it is")
                               : QStringLiteral("): timer cleared, output on"))
            + modeWritten,
        kControl);
    return true;
}

} // namespace

bool leaveOutputPassingPower(ControlEngine& engine, const QString& why)
{
    return letGo(engine, why, false);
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
    // A timer of ours may have switched the output off since it was reported on, except the charge
    // window while it runs: it keeps the output on to its end. Otherwise only a report from the last
    // moments counts, as clearing the timer would leave an output it switched off off for good.
    const auto& report = engine.outputGateReport;
    const double now = Clock::uptime();
    const auto& held = engine.dongleTimer;
    const double firstWindowSeconds
        = held.armed == Plan::sleep ? firstWindow(held.sleepCommands) : held.firstWindowSeconds;
    const bool chargeWindowRuns = held.armedUptime && held.generation == ble->connectionGeneration()
        && (held.armed == Plan::charge
            || (held.armed == Plan::sleep && held.sleepCommands.endsWith(QString(dongle::kPWMT1))))
        && now - *held.armedUptime < firstWindowSeconds;
    const bool timerMaySwitch = EngineProcessState::shared().outputCutTimerMayBeArmed && !chargeWindowRuns;
    const bool outputOn = report && report->on && report->generation == ble->connectionGeneration()
        && (!timerMaySwitch || now - report->uptime <= kFreshOutputReportSeconds);
    // On the way to sleep the sleep's plan stays, unless the laptop is unplugged with the output on:
    // then the sleep begins on battery, and the output is left on with no timer for a charger
    // plugged in during it (the plan, sized to the limit, would run out unplugged).
    if (engine.dongleTimer.sleepPlan && (!outputOn || endsPassingPower(engine.dongleTimer.sleepCommands))) {
        const QString occasion = unwatchedOccasion().toLower();
        VoltaroLogger::important(
            QStringLiteral("Power lost on the way to %1 - the Voltaro keeps the %1's plan").arg(occasion), kControl);
        return;
    }
    if (outputOn || userOwnsTheOutput()) {
        letGo(engine,
            engine.dongleTimer.sleepPlan ? QStringLiteral("unplugged on the way to ") + unwatchedOccasion().toLower()
                                         : QStringLiteral("unplugged"),
            true);
        return;
    }
    // The timer's switch-on must bring the adapter's full power: a 5 V hold goes first.
    if (fiveVoltHoldToRelease(engine))
        ble->writeValue(QString(dongle::kVOLT0));
    for (const QString& command : offThenOn(kUnsureLetGoOffSeconds, kMaxTimerSeconds))
        ble->writeValue(command);
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    VoltaroLogger::important(
        QStringLiteral("Letting go of the Voltaro (power lost, output not reported on) - its own timer switches the "
                       "output on in %1 s")
            .arg(kUnsureLetGoOffSeconds),
        kControl);
}

namespace {

// Written directly, as the process is about to go: output and timer commands still waiting (a cut,
// its 5 V hold) would come after the plan and replace it.
void writeLeftPlan(ControlEngine& engine, const QStringList& plan, const QString& why)
{
    const int dropped = engine.ble->removeQueuedMessages(switchesOutputOrTimer);
    if (dropped > 0)
        VoltaroLogger::important(
            QStringLiteral("%1 waiting output and timer commands dropped for the plan left").arg(dropped), kControl);
    for (const QString& command : plan)
        engine.ble->writeValue(command);
    rememberOurPlan(engine);
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    if (endsPassingPower(plan))
        VoltaroLogger::important(
            QStringLiteral("Leaving the Voltaro on battery (%1): output on, no timer, so that a charger plugged in "
                           "later charges the laptop: %2")
                .arg(why, plan.join(QLatin1Char(' '))),
            kControl);
    else
        VoltaroLogger::important(
            QStringLiteral("Leaving the Voltaro its own plan (%1): %2").arg(why, plan.join(QLatin1Char(' '))),
            kControl);
}

} // namespace

void leaveUnwatchedPlan(ControlEngine& engine, const QString& why)
{
    const auto& ble = engine.ble;
    if (!ble || !ble->isPeripheralConnected())
        return;
    // Sized to the limit, as for a sleep; the off-window ends above the floor at the awake drain all
    // the same, as a laptop told to shut down may still run on for a while.
    const Levels at = levels(engine);
    QStringList plan = unwatchedPlan(engine, at, awakeFloorDrainPctPerHour());
    // Under the manual switch's "Output off" the engine steers nothing, but the floor still holds.
    if (plan.isEmpty())
        plan = switchedOffPlan(engine, at, awakeFloorDrainPctPerHour(), true);
    if (plan.isEmpty())
        return;
    writeLeftPlan(engine, plan, why);
}

} // namespace voltaro
