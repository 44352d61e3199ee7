#pragma once

#include "platform/runtime/date.h"

#include <cstdint>
#include <optional>

namespace voltaro {

// Whether an output cut written at the charge limit was confirmed by an output-off report of the
// dongle in time and on the same link. The connection generation keeps a report of an earlier link
// from answering for the current one.
struct DesktopChargeLimitCut {
    struct Pending {
        std::uint64_t generation = 0;
        Date deadline;
        bool operator==(const Pending&) const = default;
    };

    std::optional<Pending> pending;
    std::optional<std::uint64_t> confirmedGeneration;

    // An output report: true on, false off, none unknown.
    void observeOutput(std::optional<bool> outputOn, std::uint64_t generation, Date now);

    bool operator==(const DesktopChargeLimitCut&) const = default;
};

} // namespace voltaro
