#pragma once

#include <QStringList>

namespace voltaro {

class ControlEngine;

// Before the engine lets go of a dongle on a confirmed unplug, the dongle's own off-timer is set to
// switch the output on shortly: power absent behind a cut of ours or a start the dongle ignored
// looks like an unplug, and tearing down would leave the output off with nothing left to switch it
// on. Written directly, as the link is about to go.
void leaveOutputToDongleTimer(ControlEngine& engine);

// The off-timer to queue ahead of a brief cut made while charging is wanted (the USB-PD ramp's
// renegotiation), in the cut's own sequence: should the link go before the output is switched on
// again, the dongle does it by itself.
QStringList briefCutOffTimer();

} // namespace voltaro
