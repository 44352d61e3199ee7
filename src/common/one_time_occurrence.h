#pragma once

#include "platform/format/json.h"
#include "platform/runtime/date.h"

#include <QUuid>
#include <cstdint>
#include <optional>

namespace voltaro {

// The one-time schedule entry that the charging scheduler is working for, stored inside the
// settings record of its device.
struct OneTimeOccurrence {
    std::int64_t deviceIndex = 0;
    std::int64_t dayIndex = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t baseLevel = 0;
    std::int64_t topupLevel = 0;
    Date targetDate;
    std::optional<QUuid> deviceAddress;
    bool forcePDMode1 = false;

    bool operator==(const OneTimeOccurrence&) const = default;

    nlohmann::json toJson() const;
    static OneTimeOccurrence fromJson(const nlohmann::json& j);
};

} // namespace voltaro
