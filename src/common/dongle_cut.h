#pragma once

#include <QStringList>

namespace voltaro {

// Every cut of ours where the dongle takes an off-timer (the engine's, a stop's, the connection
// check's test cut, the USB-PD ramp's, the manual switch's "Output off") is the off-timer's arming
// itself, with no output command of its own:
//   "AT+TMOF<off>" "AT+TMON<on>" "AT+PWMT2"
// Arming the off-timer switches the output off in the dongle: before the arming the output is as it
// was, after it off under a timer that gives the power back. A separate "AT+PIO20" would be a second
// write, and a dongle that ends a running timer on an output command would be off with no timer if
// the link went between the two (which it often does just after an output-off). Only a dongle that
// takes no timer is cut by a bare "AT+PIO20". A 5 V hold to release goes ahead of all.
QStringList cutCommands(int offSeconds, int onSeconds);

// The arming that is a cut's output-off, and the question that has the dongle report its output
// after it (the arming's own answer says only the timer's mode).
inline constexpr char kCutArming[] = "AT+PWMT2";
inline constexpr char kOutputQuery[] = "AT+PIO2?";

} // namespace voltaro
