#pragma once

#include "engine/services/charge_session_sampler.h"
#include "platform/format/json.h"
#include "platform/runtime/date.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace voltaro {

QString chargeHealthSourceName(ChargeHealthSource source); // "measured", "user"
std::optional<ChargeHealthSource> chargeHealthSourceFromName(const QString& name);

// The summary of one charging or discharging period.
struct ChargeSessionStats {
    std::int64_t samples = 0;
    std::optional<double> avgVolts {};
    std::optional<double> avgAmps {};
    std::optional<double> avgTempC {};
    std::optional<double> maxTempC {};
    std::optional<std::int64_t> thermalState {}; // the highest one seen
    std::optional<double> healthPct {};
    std::optional<QString> healthStatus {};
    std::optional<ChargeHealthSource> healthSource {};

    bool operator==(const ChargeSessionStats&) const = default;
    json::Json toJson() const;
    static ChargeSessionStats fromJson(const json::Json& j);
};

// The running totals of the open period. A default-constructed one is empty.
struct ChargeSessionAccumulator {
    // Samples closer together than this are not taken.
    static constexpr double kMinimumSampleInterval = 10.0;

    std::int64_t samples = 0; // also samples whose values were all absent or out of range
    std::optional<Date> lastSampleAt {};
    double voltSum = 0;
    std::int64_t voltCount = 0;
    double ampSum = 0;
    std::int64_t ampCount = 0;
    double tempSum = 0;
    std::int64_t tempCount = 0;
    std::optional<double> maxTemp {};
    std::optional<std::int64_t> maxThermal {};
    std::optional<double> healthPct {};
    std::optional<ChargeHealthSource> healthSource {};
    std::optional<QString> healthStatus {}; // last non-blank condition text, trimmed

    // Whether a sample at `at` passes the 10 s rule (a clock that went back lets it pass).
    bool isSampleDue(Date at) const;
    // Takes the sample unless it is too close to the previous one; implausible values are dropped
    // one by one. Returns whether the sample was taken.
    bool add(const ChargeSessionSample& sample, Date at);
    // None before the first sample.
    std::optional<ChargeSessionStats> stats() const;

    bool operator==(const ChargeSessionAccumulator&) const = default;
    json::Json toJson() const;
    static ChargeSessionAccumulator fromJson(const json::Json& j);
};

// A battery health value entered by the user.
struct UserBatteryHealth {
    std::int64_t percent = 0;
    Date enteredAt;

    bool operator==(const UserBatteryHealth&) const = default;
    json::Json toJson() const;
    static UserBatteryHealth fromJson(const json::Json& j);
};

} // namespace voltaro
