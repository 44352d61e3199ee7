#pragma once

#include "engine/commands/power_mode.h"

#include <QStringList>

namespace voltaro {

class ControlEngine;

// What the watchdogs call of the stored power-delivery mode and of the unplug handling. Registered
// in the AppContext by the composition root.
class PowerWatchdogServices {
public:
    virtual ~PowerWatchdogServices() = default;

    // The commands that put the dongle into `mode`; `active` says whether USB-PD power is usable.
    virtual QStringList powerModeCommands(ControlEngine& engine, PowerMode mode, bool active) = 0;
    // The 2-second check whether the host was physically unplugged.
    virtual void startPhysicalUnplugVerification(ControlEngine& engine) = 0;

    // The registered services.
    static PowerWatchdogServices& shared();
};

} // namespace voltaro
