#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace voltaro {

// One entry of a weekday's list in the week schedule.
struct ScheduleTimeStruct {
    QString content = QStringLiteral("Add");
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t baseLevel = 60;
    std::int64_t topupLevel = 90;
    bool active = false;
    bool overnightChargingEnabled = false;
    bool forcePDMode1 = false;
    bool onlyOneTime = false;

    bool operator==(const ScheduleTimeStruct&) const = default;

    nlohmann::json toJson() const;
    static ScheduleTimeStruct fromJson(const nlohmann::json& j);
};

} // namespace voltaro
