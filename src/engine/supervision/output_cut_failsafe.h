#pragma once

#include <QString>
#include <QStringList>

namespace voltaro {

class ControlEngine;

// Letting go of the dongle on purpose (a confirmed unplug, the user quitting): no timer of ours
// stays armed to cut the output later, and the output is left passing power, unless the user's
// manual switch or the dongle's own limiter holds it. Written directly, as the link may go next.
void leaveOutputPassingPower(ControlEngine& engine, const QString& why);

// Letting go after the host lost power: as above when the dongle reports its output on; otherwise
// (a cut of ours, or a start the dongle may not have taken) its own timer is left to switch the
// output on, since an output-on written now might not be taken either.
void leaveOutputAfterPowerLoss(ControlEngine& engine);

// The off-timer to queue ahead of a brief cut made while charging is wanted (the USB-PD ramp's
// renegotiation), in the cut's own sequence: should the link go before the output is switched on
// again, the dongle does it by itself.
QStringList briefCutOffTimer();

} // namespace voltaro
