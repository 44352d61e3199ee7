#pragma once

#include "platform/runtime/published.h"

namespace voltaro {

// Whether a firmware update holds the dongle. Set and cleared only by the firmware engine's
// hand-over; every part that would touch the dongle (the connection orchestration, the
// power-delivery ramp, the scheduler, the shell's restart guard and status, the device popup)
// holds back while it is set, and what holds a link or an engine lets go when it is raised.
// One per AppContext.
class FirmwareUpdateState {
public:
    static bool inProgress();
    static void setInProgress(bool inProgress);
    // Every change (subscribe() replays the current value).
    static Published<bool>& changes();

private:
    Published<bool> inProgress_ {false};
};

} // namespace voltaro
