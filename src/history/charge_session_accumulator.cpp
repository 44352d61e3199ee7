/*
 * Gathers the samples of the open period into running sums, counts and maxima, so that no single
 * sample has to be kept. `add` is the way in: it asks `isSampleDue` about the spacing, then judges
 * each reading separately. `stats` is the way out: it works out the averages on demand and leaves
 * the state alone, so adding can go on afterwards. The accumulator's JSON carries the raw sums,
 * not the averages, so a period read back continues where it stopped.
 */
#include "history/charge_session_accumulator.h"

#include <cmath>

namespace voltaro {

QString chargeHealthSourceName(ChargeHealthSource source)
{
    return source == ChargeHealthSource::measured ? QStringLiteral("measured") : QStringLiteral("user");
}

// Has to stay the inverse of `chargeHealthSourceName`, whose texts are what the JSON holds. The
// match is exact, including case.
std::optional<ChargeHealthSource> chargeHealthSourceFromName(const QString& name)
{
    if (name == QLatin1String("measured"))
        return ChargeHealthSource::measured;
    if (name == QLatin1String("user"))
        return ChargeHealthSource::user;
    return std::nullopt;
}

namespace {

std::optional<QString> sourceText(const std::optional<ChargeHealthSource>& source)
{
    return source ? std::optional(chargeHealthSourceName(*source)) : std::nullopt;
}

// No source is a valid state, but an unknown text throws, which makes the decoding of the whole
// enclosing object fail.
std::optional<ChargeHealthSource> readSource(const json::Reader& reader)
{
    const auto text = reader.optional<QString>("healthSource");
    if (!text)
        return std::nullopt;
    auto source = chargeHealthSourceFromName(*text);
    if (!source)
        throw json::DecodeError("healthSource", "unknown health source");
    return source;
}

// Both bounds are inclusive. Absent, infinite and NaN values fail: a single NaN added to a sum
// would spoil each later average of the period.
bool within(const std::optional<double>& value, double low, double high)
{
    return value && std::isfinite(*value) && *value >= low && *value <= high;
}

} // namespace

json::Json ChargeSessionStats::toJson() const
{
    return json::Writer()
        .put("samples", samples)
        .putOptional("avgVolts", avgVolts)
        .putOptional("avgAmps", avgAmps)
        .putOptional("avgTempC", avgTempC)
        .putOptional("maxTempC", maxTempC)
        .putOptional("thermalState", thermalState)
        .putOptional("healthPct", healthPct)
        .putOptional("healthStatus", healthStatus)
        .putOptional("healthSource", sourceText(healthSource))
        .take();
}

// Only the sample count is required, because `stats` leaves a reading empty when no sample
// supplied a usable value.
ChargeSessionStats ChargeSessionStats::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    ChargeSessionStats s;
    s.samples = r.required<std::int64_t>("samples");
    s.avgVolts = r.optional<double>("avgVolts");
    s.avgAmps = r.optional<double>("avgAmps");
    s.avgTempC = r.optional<double>("avgTempC");
    s.maxTempC = r.optional<double>("maxTempC");
    s.thermalState = r.optional<std::int64_t>("thermalState");
    s.healthPct = r.optional<double>("healthPct");
    s.healthStatus = r.optional<QString>("healthStatus");
    s.healthSource = readSource(r);
    return s;
}

bool ChargeSessionAccumulator::isSampleDue(Date at) const
{
    if (!lastSampleAt)
        return true;
    const double d = at.timeIntervalSince(*lastSampleAt);
    // A negative distance means the clock was set back. Such a sample counts as due; otherwise
    // sampling would stop until the clock had caught up with the last sample.
    return d < 0 || d >= kMinimumSampleInterval;
}

bool ChargeSessionAccumulator::add(const ChargeSessionSample& sample, Date at)
{
    if (!isSampleDue(at))
        return false;
    // Set before the readings are looked at, so a sample with no usable reading still counts and
    // still uses up the interval.
    lastSampleAt = at;
    samples += 1;
    // Each reading has a count of its own, since a sample may lack it: volts of 230, none and 232
    // leave `samples` at 3 but average 462 / 2 = 231.
    if (within(sample.volts, 0, 300)) {
        voltSum += *sample.volts;
        voltCount += 1;
    }
    if (within(sample.amps, 0, 100)) {
        ampSum += *sample.amps;
        ampCount += 1;
    }
    if (within(sample.batteryTempC, -40, 125)) {
        tempSum += *sample.batteryTempC;
        tempCount += 1;
        if (!maxTemp || *maxTemp <= *sample.batteryTempC)
            maxTemp = sample.batteryTempC;
    }
    // Keeps the highest state seen in the period; values outside 0 to 3 are ignored.
    if (sample.thermalState && *sample.thermalState >= 0 && *sample.thermalState <= 3
        && (!maxThermal || *maxThermal < *sample.thermalState))
        maxThermal = sample.thermalState;
    // A measured value is never replaced by one the user entered.
    if (within(sample.healthPct, 1, 150) && sample.healthSource
        && !(*sample.healthSource == ChargeHealthSource::user && healthSource == ChargeHealthSource::measured)) {
        // Value and source change together so that they keep describing the same reading. Among
        // values of equal standing the latest wins.
        healthPct = sample.healthPct;
        healthSource = sample.healthSource;
    }
    if (sample.healthStatus) {
        const QString trimmed = sample.healthStatus->trimmed();
        // A blank status leaves the earlier one in place.
        if (!trimmed.isEmpty())
            healthStatus = trimmed;
    }
    return true;
}

std::optional<ChargeSessionStats> ChargeSessionAccumulator::stats() const
{
    if (samples < 1)
        return std::nullopt;
    const auto mean = [](double sum, std::int64_t count) {
        // Without the check, a reading that never arrived would give 0 / 0, which is NaN, instead
        // of no value.
        return count >= 1 ? std::optional(sum / static_cast<double>(count)) : std::nullopt;
    };
    ChargeSessionStats s;
    s.samples = samples;
    s.avgVolts = mean(voltSum, voltCount);
    s.avgAmps = mean(ampSum, ampCount);
    s.avgTempC = mean(tempSum, tempCount);
    s.maxTempC = maxTemp;
    s.thermalState = maxThermal;
    s.healthPct = healthPct;
    s.healthStatus = healthStatus;
    // `add` sets both together, but decoded JSON may hold a source without a percentage; the
    // summary then names no source.
    s.healthSource = healthPct ? healthSource : std::nullopt;
    return s;
}

// `lastSampleAt` is stored too, so the minimum spacing also holds between the last sample before a
// reload and the first one after it.
json::Json ChargeSessionAccumulator::toJson() const
{
    return json::Writer()
        .put("samples", samples)
        .putOptional("lastSampleAt", lastSampleAt)
        .put("voltSum", voltSum)
        .put("voltCount", voltCount)
        .put("ampSum", ampSum)
        .put("ampCount", ampCount)
        .put("tempSum", tempSum)
        .put("tempCount", tempCount)
        .putOptional("maxTemp", maxTemp)
        .putOptional("maxThermal", maxThermal)
        .putOptional("healthPct", healthPct)
        .putOptional("healthSource", sourceText(healthSource))
        .putOptional("healthStatus", healthStatus)
        .take();
}

ChargeSessionAccumulator ChargeSessionAccumulator::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    ChargeSessionAccumulator a;
    // Sums and counts are required because an average needs both; the maxima and health values are
    // optional, as a period may not have seen any yet.
    a.samples = r.required<std::int64_t>("samples");
    a.lastSampleAt = r.optional<Date>("lastSampleAt");
    a.voltSum = r.required<double>("voltSum");
    a.voltCount = r.required<std::int64_t>("voltCount");
    a.ampSum = r.required<double>("ampSum");
    a.ampCount = r.required<std::int64_t>("ampCount");
    a.tempSum = r.required<double>("tempSum");
    a.tempCount = r.required<std::int64_t>("tempCount");
    a.maxTemp = r.optional<double>("maxTemp");
    a.maxThermal = r.optional<std::int64_t>("maxThermal");
    a.healthPct = r.optional<double>("healthPct");
    a.healthSource = readSource(r);
    a.healthStatus = r.optional<QString>("healthStatus");
    return a;
}

json::Json UserBatteryHealth::toJson() const
{
    return json::Writer().put("percent", percent).put("enteredAt", enteredAt).take();
}

UserBatteryHealth UserBatteryHealth::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    return UserBatteryHealth {r.required<std::int64_t>("percent"), r.required<Date>("enteredAt")};
}

} // namespace voltaro
