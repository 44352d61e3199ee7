#pragma once

#include "engine/power_mode.h"

#include <QStringList>

namespace voltaro {

class ControlEngine;

// What the watchdogs call of the stored power-delivery mode and of the unplug handling. Registered
// in the AppContext by the code that implements them; without one, the defaults below apply: the
// command list of a mode as the dongle takes it, and no unplug verification.
class PowerWatchdogServices {
public:
    virtual ~PowerWatchdogServices() = default;

    // The commands that put the dongle into `mode`; `active` says whether USB-PD power is usable.
    virtual QStringList powerModeCommands(ControlEngine& engine, PowerMode mode, bool active);
    // The 2-second check whether the host was physically unplugged.
    virtual void startPhysicalUnplugVerification(ControlEngine& engine);

    // The installed services, or the defaults.
    static PowerWatchdogServices& shared();
};

} // namespace voltaro
