#pragma once

#include <QStringList>

namespace voltaro {

class ControlEngine;

// Drives the laptop dongle's USB-PD ramp: starts the sequence, sends its steps as guarded
// sequences, polls the power report once a second and acts on each step's answer. The ramp, its
// timer and the cut flag live on the engine (desktopPDRamp, desktopPDRampTimer, desktopPDRampCutTransmitted).
class DesktopPDRamp {
public:
    static void start(ControlEngine& engine);
    static void sendCommands(ControlEngine& engine, const QStringList& commands);
    static void tick(ControlEngine& engine);
    static void cancel(ControlEngine& engine, bool settleDeferredDrop);
    // Reports a power drop that outlasted the ramp as an unplug; true when it did.
    static bool replayPowerDropIfNeeded(ControlEngine& engine);
};

} // namespace voltaro
