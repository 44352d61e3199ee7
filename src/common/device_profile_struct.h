#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace voltaro {

// One point of a learned charge profile: what charging through one percent took.
struct ChargeStruct {
    std::int64_t duration = 0; // seconds
    double wattHours = 0.0;
    double watts = 0.0;
    std::optional<double> amps;
    std::optional<double> volts;
    std::optional<std::int64_t> thermalLevel;

    bool operator==(const ChargeStruct&) const = default;

    nlohmann::json toJson() const;
    static ChargeStruct fromJson(const nlohmann::json& j);
};

// A learned charge profile of the host; element i of `data` describes battery level i percent.
struct DeviceProfileStruct {
    QString name;
    std::vector<ChargeStruct> data;
    std::int64_t chartXmode = 0;
    std::int64_t chartYmode = 0;

    bool operator==(const DeviceProfileStruct&) const = default;

    nlohmann::json toJson() const;
    static DeviceProfileStruct fromJson(const nlohmann::json& j);

    // "This device" with one empty point.
    static DeviceProfileStruct defaultProfile();
};

} // namespace voltaro
