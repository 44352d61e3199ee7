#pragma once

#include <QStringList>

namespace voltaro {

// Every cut of ours (the engine's, the connection check's test cut, the USB-PD ramp's) is held by the
// dongle's off-timer and goes out in one order, so that whenever the link goes during it the dongle
// is left passing power, or off under a timer that gives the power back:
//   "AT+TMOF<off>" "AT+TMON<on>" "AT+PWMT2" ["AT+PIO20" "AT+PWMT2"]
// Arming the off-timer switches the output off in the dongle itself: before the arming the output is
// as it was, after it off under the timer. An output-off, where the cut writes one, comes only after
// the arming, and the arming once more right behind it, as some dongles end a running timer on any
// output command; the send queue writes the two together. A 5 V hold to release goes ahead of all.
QStringList cutCommands(int offSeconds, int onSeconds, bool withOutputOff);

// The arming that the send queue writes together with an output-off just before it.
inline constexpr char kCutArming[] = "AT+PWMT2";
inline constexpr char kCutOutputOff[] = "AT+PIO20";

} // namespace voltaro
