#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace voltaro {

// Where a battery health value comes from: read from the host battery, or entered by the user.
enum class ChargeHealthSource { measured, user };

// One measurement of the running charging or discharging period; every value may be absent.
struct ChargeSessionSample {
    std::optional<double> volts {}; // dongle output, V
    std::optional<double> amps {}; // dongle output, A
    std::optional<double> batteryTempC {}; // host battery temperature, degrees C
    std::optional<std::int64_t> thermalState {}; // 0 nominal ... 3 critical; none on Linux
    std::optional<double> healthPct {}; // full-charge over design capacity, percent
    std::optional<ChargeHealthSource> healthSource {};
    std::optional<QString> healthStatus {}; // a battery condition text

    bool operator==(const ChargeSessionSample&) const = default;
};

// The charge history's intake of telemetry: the STAT handling offers one sample per handled status
// reply, and the history keeps at most one every 10 s. Registered in the AppContext by the history
// store.
class ChargeSessionSampler {
public:
    virtual ~ChargeSessionSampler() = default;

    // Whether a sample taken at `at` would be kept: ask first, so that the host battery is only
    // read for samples that count.
    virtual bool isSampleDue(Date at) = 0;
    // Folds the sample into the running period and persists it; a sample less than 10 s after the
    // previous one is ignored. Returns whether it was taken.
    virtual bool addSample(const ChargeSessionSample& sample, Date at) = 0;
};

} // namespace voltaro
