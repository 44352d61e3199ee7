#pragma once

#include <QString>
#include <QStringList>

namespace voltaro {

class ControlEngine;
struct SettingsStruct;

// The one owner of what the dongle's own timer holds (dongle_timer_plan.cpp). At every moment the
// armed plan is the one that keeps the battery between the resume level and the limit should the
// link go now: on for the time to the limit while charging; off until the battery reaches the resume
// level, then on for the time back to the limit, while a cut is held; the same sized by the learned
// sleep drain before the laptop sleeps or shuts down (on battery none: the output left on, for a
// charger plugged in at any time). The dongle's timers hold one such cycle and nothing more: after it
// the output stays as the cycle ends.

// Letting go of the dongle on purpose (the user quitting, a session's end with no shutdown,
// "Disconnect"): no timer of ours stays armed to cut the output later, and the output is left passing
// power, unless the dongle's own limiter or the manual switch's "Output on" holds it (left as it is).
// The switch's "Output off" ends here, switched on: its off-timer's last window would end with the
// output off, with nobody to give the power back. Written directly, as the link may go next. Tells
// whether the dongle was told to let go.
bool leaveOutputPassingPower(ControlEngine& engine, const QString& why);

// The manual switch is set to "Output off", as the user last chose it (or as the dongle reported the
// output when the switch took it over), with the engine running.
bool switchSetToOutputOff(const ControlEngine& engine);

// Letting go after the host lost power: as above when the dongle reports its output on, except that
// the switch's "Output off" keeps its off-timer (the loss may be its own doing); otherwise (a cut of
// ours, or a start the dongle may not have taken) its own timer is left to switch the output on,
// since an output-on written now might not be taken either.
void leaveOutputAfterPowerLoss(ControlEngine& engine);

// The computer shuts down with the engine in charge: the plan that holds the limit while nobody
// watches, as before a sleep (on battery the output on with no timer). Written directly, as the
// process is about to go.
void leaveUnwatchedPlan(ControlEngine& engine, const QString& why);

// The link went while the sleep's (or the shutdown's) plan was going out: the log says what the
// dongle took of it, once until the dongle takes the whole plan (which is said as it answers).
void sayWhatTheDongleTookOfTheSleepPlan(ControlEngine& engine);

// The off-timer to queue ahead of a brief cut made while charging is wanted (the USB-PD ramp's
// renegotiation), in the cut's own sequence: should the link go before the output is switched on
// again, the dongle does it by itself, and charges on for the time to the limit only.
QStringList briefCutOffTimer(ControlEngine& engine);

// The engine takes charge of the dongle the connection check has just confirmed. The check's own
// timer plan (an on-window of 18 hours behind its test cut) gives way at once, ahead of the engine's
// first requests, to the plan that holds the limit should the link go before the engine's first
// decision: on for the time to the limit below it, on for a minute at or above it (the engine's own
// cut follows within moments). On the way to sleep it is the sleep's plan, held until the wake.
// Tells whether a plan went out; without one the check's plan is simply cleared.
bool armTakeOverPlan(ControlEngine& engine);

// The charge window to go out right behind the output-on that starts a USB-PD ramp (a dongle may end
// its timer on that command, and the ramp holds the timer until it ends): should the link go during
// the ramp, the output goes off at the estimated time to the limit. Empty at or above the limit.
QStringList chargeWindowBehindRampStart(ControlEngine& engine);
// That window was written: the dongle's timer holds it from now. Queued only, it holds nothing, as a
// cut that cancels the ramp drops it.
void noteChargeWindowBehindRampStartWritten(ControlEngine& engine);

// The highest level the plan for nobody watching charges to while the battery floor holds, where
// the limit is lower: a quarter past the level that the learned sleep drain keeps above the floor
// for the dongle's longest timer, at the quickest charging pace known.
int unwatchedFloorCeiling();

// The manual switch's "Output off": the switch's off-timer (off until the battery would reach the
// floor, then on), whose arming is the output-off (dongle_cut.h), with the dongle asked for its
// output behind it; renewed while the link holds. Where the floor holds it is the floor's window
// instead. False where no off-timer can hold the output (the caller then switches it off bare).
bool writeSwitchedOffPlan(ControlEngine& engine);

// The cut that closes an output now outside a pause the engine holds (the buffered hold's fallback):
// the off-then-on plan that a held cut arms, its arming the output-off (dongle_cut.h). Empty where the
// dongle takes no off-timer (the caller then closes it bare).
QStringList offTimerCut(ControlEngine& engine);

// The USB-PD dongles, the ones that take a timer plan.
bool takesTimerPlans(const QString& deviceType);

// The plan that holds the limit while nobody watches, for the dongle of `record` while no engine is
// in charge of it (a check of the dongles is under way when the computer goes to sleep), with the
// battery at `soc`: on for the time to the limit below it; at or above it, off until the resume level
// at the learned sleep drain, then on for the time back to the limit. On battery (`onBattery`: the
// host sees no external power) the timer is cleared and the output left on, so that a charger
// plugged in at any time of the sleep charges the laptop; above the floor only where no cut or plan
// of ours may hold that dongle's output off (the laptop on its adapter would see no power behind
// it either). Empty where the dongle takes no such plan.
QStringList unwatchedPlanForRecord(const SettingsStruct& record, int soc, bool onBattery);

} // namespace voltaro
