#pragma once

#include <QStringList>

namespace voltaro {

class ControlEngine;

// The one owner of what the dongle's own timer holds (output_cut_failsafe.cpp). At every moment the
// armed plan is the one that keeps the battery between the resume level and the limit should the
// link go now: on for the time to the limit while charging; off until the battery reaches the resume
// level, then on for the time back to the limit, while a cut is held; the same sized by the learned
// sleep drain before the laptop sleeps or the session ends. The dongle's timers hold one such cycle
// and nothing more: after it the output stays as the cycle ends.

// Before the engine lets go of a dongle on a confirmed unplug, the dongle's own off-timer is set to
// switch the output on shortly: power absent behind a cut of ours or a start the dongle ignored
// looks like an unplug, and tearing down would leave the output off with nothing left to switch it
// on. Written directly, as the link is about to go.
void leaveOutputToDongleTimer(ControlEngine& engine);

// The session ends or the computer shuts down with the engine in charge: the plan that holds the
// limit while nobody watches, as before a sleep. Written directly, as the process is about to go.
void leaveUnwatchedPlan(ControlEngine& engine, const QString& why);

// The off-timer to queue ahead of a brief cut made while charging is wanted (the USB-PD ramp's
// renegotiation), in the cut's own sequence: should the link go before the output is switched on
// again, the dongle does it by itself, and charges on for the time to the limit only.
QStringList briefCutOffTimer(ControlEngine& engine);

} // namespace voltaro
