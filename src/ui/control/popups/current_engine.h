#pragma once

#include <memory>

namespace voltaro {

class ControlEngine;

// The control engine that runs now (none while no dongle is under control).
std::shared_ptr<ControlEngine> currentControlEngine();
// The settings record the screens work on: the engine's selected device, 0 without an engine.
int selectedDeviceIndex();
// The dongle's last measured output voltage, 0 without a running engine.
double lastMeasuredVolts();
// The dongle's own hardware limiter is in charge (false before the link knows).
bool hardwareLimiterActive();

} // namespace voltaro
