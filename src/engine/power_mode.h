#pragma once

namespace voltaro {

// The USB-PD mode of the dongle, with the values the settings record stores in powerDeliveryMode.
enum class PowerMode {
    basic = 1, // 5 V
    fullPD = 2, // full USB-PD
    halfPD = 3, // half USB-PD
};

} // namespace voltaro
