#pragma once

#include "platform/runtime/date.h"

#include <QUuid>
#include <cstdint>
#include <optional>

namespace voltaro {

// The desktop charging card's memory of the last relevant power sample.
struct DesktopChargingCardState {
    struct Sample {
        QUuid device;
        Date time;
        double watts = 0.0;
        bool material = false; // counts as real charging

        bool operator==(const Sample&) const = default;
    };

    // What the card shows; the engine refreshes the card only when this changes.
    struct Presentation {
        enum class Kind { poweringHost, inactive, bufferedDischarge, waiting, batteryUnavailable, charging };
        Kind kind = Kind::inactive;
        std::int64_t watts = 0; // poweringHost only

        static Presentation poweringHost(std::int64_t watts) { return {Kind::poweringHost, watts}; }
        static Presentation of(Kind kind) { return {kind, 0}; }
        bool operator==(const Presentation& other) const
        {
            return kind == other.kind && (kind != Kind::poweringHost || watts == other.watts);
        }
    };

    std::optional<Sample> sample;
};

} // namespace voltaro
