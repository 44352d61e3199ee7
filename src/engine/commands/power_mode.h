#pragma once

#include <QString>

namespace voltaro {

// The USB-PD mode of the dongle, with the values the settings record stores in powerDeliveryMode.
enum class PowerMode {
    basic = 1, // 5 V
    fullPD = 2, // full USB-PD
    halfPD = 3, // half USB-PD
};

// "Basic 5V", "Full Power", "Half Power": the mode's name in log lines and status texts.
inline QString powerModeDisplayName(PowerMode mode)
{
    switch (mode) {
    case PowerMode::basic:
        return QStringLiteral("Basic 5V");
    case PowerMode::fullPD:
        return QStringLiteral("Full Power");
    case PowerMode::halfPD:
        return QStringLiteral("Half Power");
    }
    return QStringLiteral("Full Power");
}

} // namespace voltaro
