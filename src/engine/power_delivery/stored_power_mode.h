#pragma once

#include "engine/commands/power_mode.h"

#include <QStringList>
#include <memory>

namespace voltaro {

class ControlEngine;

// Turns the user's stored power-delivery choice into what the dongle is told. Applying never writes
// the stored preference; it only records what the hardware was given (lastAppliedPowerMode).
class StoredPowerMode {
public:
    // The stored value as a mode: 1 basic, 3 half, anything else full.
    static PowerMode modeFromStoredValue(int stored);
    // The mode in force for the selected device (never none).
    static PowerMode effectiveMode(const ControlEngine& engine);
    // The 0-based number the engine core counts modes with: 0 basic, 1 full, 2 half.
    static int engineModeIndex(PowerMode mode);
    static bool isHalfPowerModeEffective(const ControlEngine& engine);
    // The laptop dongle stays on the 5 V path (a PDMO2 failure, or basic unless a nearly empty
    // laptop sits on a USB-PD supply).
    static bool laptopNeedsBasicPowerPath(const ControlEngine& engine, int batteryLevel);
    // Ordered commands that establish a mode; HALF0 goes before PDMO, PDMO2 before HALF1.
    static QStringList powerModeCommands(int selectedDevice, PowerMode mode, bool active);
    static PowerMode effectiveModeToApply(bool pdAvailable, PowerMode mode);
    // The commands that leave the dongle at the mode in force when Voltaro lets go of it, whatever
    // waited in the queue or was last written: empty where the dongle has no USB-PD. Sets
    // `mode` to what they establish.
    static QStringList letGoCommands(const ControlEngine& engine, PowerMode& mode);

    // The user's choice of mode (the window, automation): it waits while the manual switch holds
    // the output.
    static void apply(ControlEngine& engine, bool force);
    // A recovery's or the floor's retry of the stored USB-PD mode: it goes out wherever the order of
    // precedence lets power on, the manual switch set on included.
    static void retry(ControlEngine& engine);

private:
    static void applyToHardware(ControlEngine& engine, bool force, bool outputHeldOn = false);
};

// Shields the dongle's USB-PD renegotiation from being taken for an unplug or a disconnect. The
// generation and the ownership of the link's intentional-disconnect flag are process-wide, so a
// newer period always owns the end.
class PdSwitchGracePeriod {
public:
    static void begin(ControlEngine& engine, double seconds);

private:
    static void end(const std::weak_ptr<ControlEngine>& engine, long long generation);
};

} // namespace voltaro
