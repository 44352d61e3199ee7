#include "engine/core/control_engine.h"
#include "engine/supervision/pd_ramp_sequence.h"

namespace voltaro {

// The engine's side of the desktop ramp and output records: the sent-command hook feeds written
// commands to a running ramp, and the engine's resets start the fail-safe record afresh.

bool ControlEngine::hasDesktopPDRamp() const
{
    return desktopPDRamp != nullptr;
}

void ControlEngine::desktopPDRampTransmitted(const QString& command, Date now)
{
    if (desktopPDRamp)
        desktopPDRamp->transmitted(command, now.timeIntervalSince1970());
}

void ControlEngine::resetLaptopActiveFailsafe()
{
    laptopActiveFailsafe.reset();
}

} // namespace voltaro
