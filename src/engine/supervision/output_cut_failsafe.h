#pragma once

namespace voltaro {

class ControlEngine;

// Before the engine lets go of a dongle whose output it switched on and that has not reported the
// output on over this link (a start it did not take, which an unplug cannot be told from), the
// dongle's own off-timer is set to switch the output on shortly: otherwise a start the dongle
// ignored leaves the output off with nothing left to switch it on. Written directly, as the link
// is about to go.
void leaveOutputToDongleTimer(ControlEngine& engine);

} // namespace voltaro
