#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <optional>

namespace voltaro {

// The desktop charging card's remembered state. The engine core only clears its sample.
struct MacChargingCardState {
    struct Sample {
        QString identifier;
        Date time;
        double watts = 0;
        bool flag = false;
    };
    std::optional<Sample> sample;
};

} // namespace voltaro
