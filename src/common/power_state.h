/*
 * Defines the engine's power states and turns each into a text equal to its enumerator's name.
 */
#pragma once

#include <QString>

namespace voltaro {

// The control engine's desired power state.
enum class PowerState { charging, waitingForChange, discharging };

inline QString powerStateName(PowerState state)
{
    switch (state) {
    case PowerState::charging:
        return QStringLiteral("charging");
    case PowerState::waitingForChange:
        return QStringLiteral("waitingForChange");
    case PowerState::discharging:
        return QStringLiteral("discharging");
    }
    // Only a value outside the enumerators gets here and yields a null QString.
    return {};
}

} // namespace voltaro
