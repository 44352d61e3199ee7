/*
 * Converts the settings record to and from JSON, checks its ranges and repairs it. Both loading
 * routes run through decodeFields(): a strict one that throws at the first bad field, and a
 * lenient one for stored records that keeps defaults and lists what it could not read. Loading
 * checks no ranges, so an out-of-range number survives it until validate() reports it or migrate()
 * corrects it. Those two share the same bounds and must change together. Non-finite numbers have
 * to go through sanitizeNonFiniteNumbers() before toJson(), which throws on them. The stored PIN
 * is tied to the bound address by bindDeviceAddress() and pinFor().
 */
#include "common/settings_struct.h"

#include "platform/format/json.h"
#include "platform/format/text_format.h"
#include "platform/runtime/console.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <execinfo.h>

namespace voltaro {

namespace {

// Gives up to `entries` symbol lines of the current stack, innermost first, joined by newlines. At
// most 16 frames are captured and the first is skipped, so 15 is the most it can return whatever
// is asked for.
QString callStackHead(int entries)
{
    void* frames[16];
    const int count = ::backtrace(frames, 16);
    char** symbols = ::backtrace_symbols(frames, count);
    QStringList lines;
    // Frame 0 is this function; the caller's frames follow.
    for (int i = 1; symbols && i < count && lines.size() < entries; ++i)
        lines << QString::fromLocal8Bit(symbols[i]);
    // backtrace_symbols() returns one malloc'ed block that holds both the array and its strings,
    // so this single free releases everything. The lines were copied into QStrings before, and a
    // null result is harmless to free.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

// Both ends belong to the range. T is a single type for all three arguments, so callers with an
// integer field and plain literals name it as std::int64_t; that also converts a
// PowerDeliveryModeField to its number.
template <class T> bool inRange(T value, T low, T high)
{
    return value >= low && value <= high; // false for a NaN
}

std::int64_t clamp(std::int64_t value, std::int64_t low, std::int64_t high)
{
    // With 0 and 100 as bounds, -5 becomes 0, 140 becomes 100 and 42 stays.
    return std::min(std::max(value, low), high);
}

// The default in place of a value that no reader takes, said on the console.
std::int64_t fixedToDefault(const char* name, std::int64_t value, std::int64_t fixed)
{
    // Prints the old and new number and returns `fixed`, so that a caller can report and assign in
    // one statement. It does not check the range itself: the caller has already decided that
    // `value` is unusable.
    consoleLine(
        QStringLiteral("SettingsStruct: Fixing %1 from %2 to %3").arg(QLatin1String(name)).arg(value).arg(fixed));
    return fixed;
}

// min(x, high) then max(_, low), where a NaN takes the upper bound.
double clampDouble(double value, double low, double high)
{
    // The NaN test has to come first, because comparisons with a NaN are false and it would
    // otherwise pass through both bounds unchanged. Infinities need no such case: they end at the
    // nearer bound.
    double v = std::isnan(value) ? high : std::min(value, high);
    return v < low ? low : v;
}

// An empty optional counts as finite: there is no number in it to replace.
bool finite(const std::optional<double>& v)
{
    return !v || std::isfinite(*v);
}

} // namespace

// The order migrate() gives to a record that has none of its own.
const QStringList SettingsStruct::defaultCompactStatusCardOrder = {
    QStringLiteral("temperature"), QStringLiteral("power"), QStringLiteral("soundAlarm"), QStringLiteral("connection")};

// Only an assignment from a plain integer comes through here and is traced. Assigning another
// PowerDeliveryModeField uses the defaulted copy operator and prints nothing, which decodeFields()
// relies on to load a record silently.
PowerDeliveryModeField& PowerDeliveryModeField::operator=(std::int64_t value)
{
    // Kept before the overwrite, as the line printed below needs both numbers.
    const std::int64_t old = value_;
    value_ = value;
    consoleLine(QStringLiteral("🔋 POWER MODE TRACKING: powerDeliveryMode changed from %1 to %2").arg(old).arg(value));
    consoleLine(QStringLiteral("🔋 Stack trace: ") + callStackHead(5));
    return *this;
}

// Each key here must be spelled as in decodeFields(), and a new field has to be added in both
// places. If it is only written, it returns to its default on loading; if it is only read as
// required, every record written here fails the strict reading.
nlohmann::json SettingsStruct::toJson() const
{
    // The list is written as a vector of strings, the same type decodeFields() asks for when
    // reading it back. An unset order stays an empty optional, distinct from an order with no
    // cards.
    std::optional<std::vector<QString>> cardOrder;
    if (compactStatusCardOrder)
        cardOrder = std::vector<QString>(compactStatusCardOrder->begin(), compactStatusCardOrder->end());
    json::Writer w;
    w.put("defaultChargingLimit", defaultChargingLimit)
        .put("allowedChargeDrop", allowedChargeDrop)
        .put("workMode", workMode)
        .put("androidAutoMode", androidAutoMode)
        .putOptional("deviceAddress", deviceAddress)
        .put("deviceName", deviceName)
        .put("chargeLimit", chargeLimit)
        .putOptional("fleetStopDeviceID", fleetStopDeviceID)
        .put("forceNightMode", forceNightMode)
        .put("completeDarkMode", completeDarkMode)
        .put("deviceType", deviceType)
        .put("serialNumber", serialNumber)
        .putOptional("hardwareFirmwareVersion", hardwareFirmwareVersion)
        .putOptional("hardwareRevision", hardwareRevision)
        .putOptional("hardwareMaxPDVoltage", hardwareMaxPDVoltage)
        .put("cutoffTemperature", cutoffTemperature)
        .put("schedulerLastClickedDay", schedulerLastClickedDay)
        .put("schedulerLastClickedTask", schedulerLastClickedTask)
        .put("topOffEnabled", topOffEnabled)
        .put("chargingSchedulerEnabled", chargingSchedulerEnabled)
        .put("disableDeviceCheck", disableDeviceCheck)
        .put("coldUnplugDetection", coldUnplugDetection)
        .put("bufferedDischargeWhilePaused", bufferedDischargeWhilePaused)
        .put("weekScheduleArray", weekScheduleArray)
        .putOptional("oneTimeScheduleOccurrence", oneTimeScheduleOccurrence)
        .putOptional("schedulerPauseUntil", schedulerPauseUntil)
        .put("devicePowerProfiles", devicePowerProfiles)
        .put("currentPowerProfile", currentPowerProfile)
        .put("persistentBEFC", persistentBEFC)
        .put("persistentAFTC", persistentAFTC)
        .put("lastKnownSlope", lastKnownSlope)
        .putOptional("lastConnectedDeviceUUID", lastConnectedDeviceUUID)
        .put("powerDeliveryMode", powerDeliveryMode.value())
        .put("lastKnownChargingWatts", lastKnownChargingWatts)
        .putOptional("lastSuccessfulPin", lastSuccessfulPin)
        .put("isLockToAddressEnabled", isLockToAddressEnabled)
        .put("hasPowerDeliveryCapability", hasPowerDeliveryCapability)
        .put("soundAlarmWhenTargetReached", soundAlarmWhenTargetReached)
        .putOptional("compactStatusCardOrder", cardOrder)
        .putOptional("passthroughZeroCurrentStrikes", passthroughZeroCurrentStrikes)
        .put("liveActivitiesEnabled", liveActivitiesEnabled)
        .put("widgetsEnabled", widgetsEnabled)
        .put("schedulerEstimationBuffer", schedulerEstimationBuffer)
        .put("schedulerGraceTime", schedulerGraceTime)
        .put("schedulerBaseEnforcementWindow", schedulerBaseEnforcementWindow)
        .put("backgroundPingFrequency", backgroundPingFrequency)
        .put("halfPowerModeOnly", halfPowerModeOnly)
        .put("lastPowerModeBeforeHalfOnly", lastPowerModeBeforeHalfOnly)
        .put("debugSectionUnlocked", debugSectionUnlocked)
        .put("secretSettingsUnlocked", secretSettingsUnlocked)
        .put("heartbeatTimerInterval", heartbeatTimerInterval);
    // Hands over the finished object; the writer is a local that is not used again.
    return w.take();
}

namespace {

// Reads the fields of a stored record one by one. Strict (no list of unreadable fields): the first
// missing or unreadable required field fails the record. Otherwise such a field keeps its default,
// and its key and the reason join the list.
class FieldReader {
public:
    // `unreadable` selects the mode for the reader's whole life: null is strict, a list is
    // lenient. The list belongs to the caller and must outlive this object.
    FieldReader(const nlohmann::json& j, QStringList* unreadable)
        : reader_(j)
        , unreadable_(unreadable)
    {
    }

    // T is deduced from the target, so the declared type of the settings field decides which JSON
    // type is accepted.
    template <class T> void required(const char* key, T& target)
    {
        take(key, [&] { target = reader_.required<T>(key); });
    }
    template <class T> void optional(const char* key, std::optional<T>& target)
    {
        take(key, [&] { target = reader_.optional<T>(key); });
    }
    // An optional field whose absence means something (no dongle bound yet): a stored record is
    // never written with null there, so a null in one is a damaged value, not an absent one.
    template <class T> void optionalNotNull(const char* key, std::optional<T>& target)
    {
        // The null check applies only in lenient mode. Its exception is thrown inside take(), so
        // it ends up in the list like any other unreadable field, and the target stays empty. In
        // strict mode a null goes straight to the ordinary optional read.
        take(key, [&] {
            if (const auto it = reader_.object().find(key);
                unreadable_ && it != reader_.object().end() && it->is_null())
                throw json::DecodeError(key, "null where a value belongs");
            target = reader_.optional<T>(key);
        });
    }
    // Every field read passes through here, so this is where strict and lenient differ. When a
    // read throws, its assignment has not happened yet, and the target keeps the default it was
    // built with. Only DecodeError is handled; any other exception leaves in both modes.
    template <class Read> void take(const char* key, Read read)
    {
        try {
            read();
            // An absent optional field reads without error but proves nothing about the record, so
            // only keys really present are counted. The total lets decodeFields() tell a damaged
            // record from an unrelated object.
            if (reader_.has(key))
                ++read_;
        } catch (const json::DecodeError& e) {
            // Strict mode passes the original exception on, with its key and reason intact.
            if (!unreadable_)
                throw;
            *unreadable_ << QString::fromStdString(e.what());
        }
    }
    const json::Reader& reader() const { return reader_; }
    // Fields present and read, optional ones included.
    int fieldsRead() const { return read_; }

private:
    json::Reader reader_;
    // Not owned; null means strict.
    QStringList* unreadable_;
    int read_ = 0;
};

// Starts from a default-built record and overwrites field by field, so whatever cannot be read in
// lenient mode already holds its default. Values are taken as they stand: a chargeLimit of 500 is
// read without complaint.
SettingsStruct decodeFields(const nlohmann::json& j, QStringList* unreadable)
{
    FieldReader f(j, unreadable);
    // Refers to the reader inside `f`, for the two fields below that need a conversion and so call
    // take() themselves.
    const json::Reader& r = f.reader();
    SettingsStruct s;
    f.required("defaultChargingLimit", s.defaultChargingLimit);
    f.required("allowedChargeDrop", s.allowedChargeDrop);
    f.required("workMode", s.workMode);
    f.required("androidAutoMode", s.androidAutoMode);
    f.optionalNotNull("deviceAddress", s.deviceAddress);
    f.required("deviceName", s.deviceName);
    f.required("chargeLimit", s.chargeLimit);
    f.optional("fleetStopDeviceID", s.fleetStopDeviceID);
    f.required("forceNightMode", s.forceNightMode);
    f.required("completeDarkMode", s.completeDarkMode);
    f.required("deviceType", s.deviceType);
    f.required("serialNumber", s.serialNumber);
    f.optional("hardwareFirmwareVersion", s.hardwareFirmwareVersion);
    f.optional("hardwareRevision", s.hardwareRevision);
    f.optional("hardwareMaxPDVoltage", s.hardwareMaxPDVoltage);
    f.required("cutoffTemperature", s.cutoffTemperature);
    f.required("schedulerLastClickedDay", s.schedulerLastClickedDay);
    f.required("schedulerLastClickedTask", s.schedulerLastClickedTask);
    f.required("topOffEnabled", s.topOffEnabled);
    f.required("chargingSchedulerEnabled", s.chargingSchedulerEnabled);
    f.required("disableDeviceCheck", s.disableDeviceCheck);
    f.required("coldUnplugDetection", s.coldUnplugDetection);
    f.required("bufferedDischargeWhilePaused", s.bufferedDischargeWhilePaused);
    f.required("weekScheduleArray", s.weekScheduleArray);
    f.optional("oneTimeScheduleOccurrence", s.oneTimeScheduleOccurrence);
    f.optional("schedulerPauseUntil", s.schedulerPauseUntil);
    f.required("devicePowerProfiles", s.devicePowerProfiles);
    f.required("currentPowerProfile", s.currentPowerProfile);
    f.required("persistentBEFC", s.persistentBEFC);
    f.required("persistentAFTC", s.persistentAFTC);
    f.required("lastKnownSlope", s.lastKnownSlope);
    f.optional("lastConnectedDeviceUUID", s.lastConnectedDeviceUUID);
    // The number is wrapped in a PowerDeliveryModeField before the assignment. Assigning the bare
    // integer would pick the traced operator and print a mode change with a stack trace at every
    // load.
    f.take("powerDeliveryMode",
        [&] { s.powerDeliveryMode = PowerDeliveryModeField(r.required<std::int64_t>("powerDeliveryMode")); });
    f.required("lastKnownChargingWatts", s.lastKnownChargingWatts);
    f.optional("lastSuccessfulPin", s.lastSuccessfulPin);
    f.required("isLockToAddressEnabled", s.isLockToAddressEnabled);
    f.required("hasPowerDeliveryCapability", s.hasPowerDeliveryCapability);
    f.required("soundAlarmWhenTargetReached", s.soundAlarmWhenTargetReached);
    // Read as a vector and then converted to a QStringList. When the key is absent the order stays
    // unset, which migrate() later turns into the default order.
    f.take("compactStatusCardOrder", [&] {
        if (auto order = r.optional<std::vector<QString>>("compactStatusCardOrder"))
            s.compactStatusCardOrder = QStringList(order->begin(), order->end());
    });
    f.optional("passthroughZeroCurrentStrikes", s.passthroughZeroCurrentStrikes);
    f.required("liveActivitiesEnabled", s.liveActivitiesEnabled);
    f.required("widgetsEnabled", s.widgetsEnabled);
    f.required("schedulerEstimationBuffer", s.schedulerEstimationBuffer);
    f.required("schedulerGraceTime", s.schedulerGraceTime);
    f.required("schedulerBaseEnforcementWindow", s.schedulerBaseEnforcementWindow);
    f.required("backgroundPingFrequency", s.backgroundPingFrequency);
    f.required("halfPowerModeOnly", s.halfPowerModeOnly);
    f.required("lastPowerModeBeforeHalfOnly", s.lastPowerModeBeforeHalfOnly);
    f.required("debugSectionUnlocked", s.debugSectionUnlocked);
    f.required("secretSettingsUnlocked", s.secretSettingsUnlocked);
    f.required("heartbeatTimerInterval", s.heartbeatTimerInterval);
    // Not one field of a record: something else stands there.
    if (unreadable && f.fieldsRead() == 0)
        throw json::DecodeError("", "not a settings record");
    return s;
}

} // namespace

// No list is passed, so the first missing or unreadable required field ends the reading with an
// exception.
SettingsStruct SettingsStruct::fromJson(const nlohmann::json& j)
{
    return decodeFields(j, nullptr);
}

// Problems are appended to `unreadable`, which is not cleared first. For an empty object the
// required fields are listed and the call then still throws, because nothing was read; a caller
// that catches the exception may therefore find entries in the list.
SettingsStruct SettingsStruct::fromStoredJson(const nlohmann::json& j, QStringList& unreadable)
{
    // Checked up front, so that an array or a number gives one clear reason instead of an entry
    // for each field.
    if (!j.is_object())
        throw json::DecodeError("", std::string("expected an object, found ") + json::typeName(j));
    return decodeFields(j, &unreadable);
}

// Changes nothing and stops at the first broken rule, so later problems show only once the earlier
// ones are repaired. A record that has just been through migrate() passes.
bool SettingsStruct::validate() const
{
    // Both helpers print the field and return false, so each check can report and leave in one
    // statement.
    auto failInt = [](const char* name, std::int64_t value) {
        consoleLine(QStringLiteral("SettingsStruct: Invalid %1: %2").arg(QLatin1String(name)).arg(value));
        return false;
    };
    auto failDouble = [](const char* name, double value) {
        consoleLine(QStringLiteral("SettingsStruct: Invalid %1: ").arg(QLatin1String(name)) + swiftDescription(value));
        return false;
    };
    if (!inRange<std::int64_t>(defaultChargingLimit, 0, 100))
        return failInt("defaultChargingLimit", defaultChargingLimit);
    if (!inRange<std::int64_t>(chargeLimit, minChargeLimit, maxChargeLimit))
        return failInt("chargeLimit", chargeLimit);
    if (!inRange<std::int64_t>(allowedChargeDrop, 0, 50))
        return failInt("allowedChargeDrop", allowedChargeDrop);
    if (!inRange<std::int64_t>(cutoffTemperature, 0, 10))
        return failInt("cutoffTemperature", cutoffTemperature);
    if (!inRange<std::int64_t>(powerDeliveryMode, 0, 3))
        return failInt("powerDeliveryMode", powerDeliveryMode);
    // One list of schedule entries per day index, 0 to 6, the same range schedulerLastClickedDay
    // is held to below.
    if (weekScheduleArray.size() != 7)
        return failInt("weekScheduleArray count", static_cast<std::int64_t>(weekScheduleArray.size()));
    // Has to precede the index check below, whose upper bound is the size less one: without a
    // profile that bound would be -1 and no index could pass.
    if (devicePowerProfiles.empty()) {
        consoleLine(QStringLiteral("SettingsStruct: Empty devicePowerProfiles"));
        return false;
    }
    // With two profiles, 0 and 1 are valid and 2 is not.
    if (!inRange<std::int64_t>(currentPowerProfile, 0, static_cast<std::int64_t>(devicePowerProfiles.size()) - 1))
        return failInt("currentPowerProfile", currentPowerProfile);
    if (!inRange<std::int64_t>(schedulerLastClickedDay, 0, 6))
        return failInt("schedulerLastClickedDay", schedulerLastClickedDay);
    // A NaN fails this check and the other floating-point ones too, since inRange() is false for
    // it.
    if (!inRange(lastKnownChargingWatts, 0.0, 200.0))
        return failDouble("lastKnownChargingWatts", lastKnownChargingWatts);
    if (!inRange(lastKnownSlope, 0.0, 10.0))
        return failDouble("lastKnownSlope", lastKnownSlope);
    if (!inRange<std::int64_t>(schedulerEstimationBuffer, 0, 3600))
        return failInt("schedulerEstimationBuffer", schedulerEstimationBuffer);
    if (!inRange<std::int64_t>(schedulerGraceTime, 0, 7200))
        return failInt("schedulerGraceTime", schedulerGraceTime);
    if (!inRange<std::int64_t>(schedulerBaseEnforcementWindow, 0, 86400))
        return failInt("schedulerBaseEnforcementWindow", schedulerBaseEnforcementWindow);
    if (!inRange<std::int64_t>(backgroundPingFrequency, 3, 200))
        return failInt("backgroundPingFrequency", backgroundPingFrequency);
    if (!inRange(heartbeatTimerInterval, minHeartbeatTimerInterval, maxHeartbeatTimerInterval))
        return failDouble("heartbeatTimerInterval", heartbeatTimerInterval);
    return true;
}

// Repairs in place and can be repeated: a second run finds the values in range. The profile list
// is filled before the profile index is limited, as the index depends on its size.
void SettingsStruct::migrate()
{
    consoleLine(QStringLiteral("SettingsStruct: Performing settings migration"));
    if (weekScheduleArray.size() != 7) {
        consoleLine(QStringLiteral("SettingsStruct: Fixing weekScheduleArray count from %1 to 7")
                        .arg(weekScheduleArray.size()));
        // The whole array is replaced by seven empty days, so entries of an array with another
        // count are not carried over.
        weekScheduleArray = std::vector<std::vector<ScheduleTimeStruct>>(7);
    }
    if (devicePowerProfiles.empty()) {
        consoleLine(QStringLiteral("SettingsStruct: Adding default device power profile"));
        devicePowerProfiles = {DeviceProfileStruct::defaultProfile()};
    }
    // A repaired value is one that every reader takes: the limit for a new dongle below the range
    // (at least 50 wherever it is set), the allowed drop below it (at least 1 point, or charging
    // stops and starts at every reading) and the thermal cutoff outside it (a level of 1 to 3)
    // take their defaults.
    if (defaultChargingLimit < 0)
        defaultChargingLimit
            = fixedToDefault("defaultChargingLimit", defaultChargingLimit, SettingsStruct {}.defaultChargingLimit);
    // Negative values have already become the default, so only the upper bound can act here: -5
    // gives 90, while 120 gives 100.
    defaultChargingLimit = clamp(defaultChargingLimit, 0, 100);
    // Clamped up to the bottom of the range, a damaged limit would cut the power until the battery
    // is empty; a limit below the range takes the default instead.
    if (chargeLimit < minChargeLimit) {
        // Taken from a freshly built record, so the number stays in step with the initializer in
        // the struct.
        const std::int64_t fixed = SettingsStruct {}.chargeLimit;
        consoleLine(QStringLiteral("SettingsStruct: Fixing chargeLimit from %1 to %2").arg(chargeLimit).arg(fixed));
        chargeLimit = fixed;
    }
    // Only the upper bound still matters at this point: 140 becomes 100.
    chargeLimit = clamp(chargeLimit, minChargeLimit, maxChargeLimit);
    // Cleared on every run, whatever it holds, unlike the other fields, which change only when
    // they are unset or out of range.
    fleetStopDeviceID.reset();
    if (allowedChargeDrop < 0)
        allowedChargeDrop = fixedToDefault("allowedChargeDrop", allowedChargeDrop, SettingsStruct {}.allowedChargeDrop);
    // A drop of -2 became 3 just above; one of 80 becomes 50 here.
    allowedChargeDrop = clamp(allowedChargeDrop, 0, 50);
    // Out of range on either side leads to the default, not to the nearer bound: 12 becomes 3, not
    // 10.
    if (!inRange<std::int64_t>(cutoffTemperature, 0, 10))
        cutoffTemperature = fixedToDefault("cutoffTemperature", cutoffTemperature, SettingsStruct {}.cutoffTemperature);
    // This goes through the traced assignment, so each migration prints a mode line and a stack
    // trace even when the mode was already valid. A 7 becomes 3.
    powerDeliveryMode = clamp(powerDeliveryMode, 0, 3);
    schedulerLastClickedDay = clamp(schedulerLastClickedDay, 0, 6);
    // With two profiles, a stored 5 becomes 1, the last one, and a negative index becomes 0 below.
    currentPowerProfile = std::min(currentPowerProfile, static_cast<std::int64_t>(devicePowerProfiles.size()) - 1);
    if (currentPowerProfile < 0)
        currentPowerProfile = 0;
    // A NaN would become the upper bound in these two lines, 200 W and a slope of 10. Run
    // sanitizeNonFiniteNumbers() earlier and it becomes the default instead, 20 W and 0.7.
    lastKnownChargingWatts = clampDouble(lastKnownChargingWatts, 0.0, 200.0);
    lastKnownSlope = clampDouble(lastKnownSlope, 0.0, 10.0);
    schedulerEstimationBuffer = clamp(schedulerEstimationBuffer, 0, 3600);
    schedulerGraceTime = clamp(schedulerGraceTime, 0, 7200);
    schedulerBaseEnforcementWindow = clamp(schedulerBaseEnforcementWindow, 0, 86400);
    // The lower bound is 3, not 0, so a stored 0 becomes 3.
    backgroundPingFrequency = clamp(backgroundPingFrequency, 3, 200);
    // A zero or runaway interval would spin the heartbeat timer; an unusable one takes the default.
    if (!inRange(heartbeatTimerInterval, minHeartbeatTimerInterval, maxHeartbeatTimerInterval)) {
        // Only a NaN takes the default of 3 seconds, because std::clamp would return it unchanged.
        // Other values move to the nearer bound: 0 becomes 1 second and 600 becomes 60.
        const double fixed = std::isnan(heartbeatTimerInterval)
            ? SettingsStruct {}.heartbeatTimerInterval
            : std::clamp(heartbeatTimerInterval, minHeartbeatTimerInterval, maxHeartbeatTimerInterval);
        consoleLine(QStringLiteral("SettingsStruct: Fixing heartbeatTimerInterval from ")
            + swiftDescription(heartbeatTimerInterval) + QStringLiteral(" to ") + swiftDescription(fixed));
        heartbeatTimerInterval = fixed;
    }
    // Only an unset order is filled in; a stored list with no cards is kept as it is.
    if (!compactStatusCardOrder)
        compactStatusCardOrder = defaultCompactStatusCardOrder;
    consoleLine(QStringLiteral("SettingsStruct: Migration completed"));
}

// The comparison needs the old address, so the PIN is dealt with before the new address is stored.
// Binding the same address again keeps the PIN.
void SettingsStruct::bindDeviceAddress(const std::optional<QUuid>& address)
{
    // Two empty optionals compare equal, so the test for no address stands on its own; without it,
    // unbinding an already unbound record would keep a PIN that belongs to no dongle.
    if (!address || deviceAddress != address)
        lastSuccessfulPin.reset();
    deviceAddress = address;
}

std::optional<QString> SettingsStruct::pinFor(const std::optional<QUuid>& address) const
{
    // Here too a missing address is refused before comparing: otherwise a record bound to nothing
    // would match a request for nothing and hand out its PIN.
    if (!address || deviceAddress != address || !lastSuccessfulPin || lastSuccessfulPin->isEmpty())
        return std::nullopt;
    return lastSuccessfulPin;
}

// Only NaN and infinities are replaced. A finite value outside its range, such as 900 W, is left
// for migrate(). The count is per value, so one profile point with a NaN in both watts and amps
// adds 2.
int SettingsStruct::sanitizeNonFiniteNumbers()
{
    const SettingsStruct defaults;
    int replaced = 0;
    // For plain numbers, which cannot be left empty and so need a fallback.
    auto fix = [&replaced](double& value, double fallback) {
        if (!std::isfinite(value)) {
            value = fallback;
            ++replaced;
        }
    };
    // An optional measurement is emptied rather than set to 0, which would read as a real
    // measurement.
    auto fixOptional = [&replaced](std::optional<double>& value) {
        if (!finite(value)) {
            value.reset();
            ++replaced;
        }
    };
    fix(lastKnownSlope, defaults.lastKnownSlope);
    fix(lastKnownChargingWatts, defaults.lastKnownChargingWatts);
    fix(heartbeatTimerInterval, defaults.heartbeatTimerInterval);
    for (auto& profile : devicePowerProfiles) {
        for (auto& point : profile.data) {
            // A point's energy and power have no default to return to, so they become 0 and the
            // point keeps its place in the curve.
            fix(point.wattHours, 0.0);
            fix(point.watts, 0.0);
            fixOptional(point.amps);
            fixOptional(point.volts);
        }
    }
    // A date is a number of seconds underneath and can be non-finite as well. Without a usable end
    // the pause is removed altogether.
    if (schedulerPauseUntil && !std::isfinite(schedulerPauseUntil->timeIntervalSinceReferenceDate())) {
        schedulerPauseUntil.reset();
        ++replaced;
    }
    // The target date cannot be emptied on its own, so the whole occurrence goes and counts as one
    // replacement.
    if (oneTimeScheduleOccurrence
        && !std::isfinite(oneTimeScheduleOccurrence->targetDate.timeIntervalSinceReferenceDate())) {
        oneTimeScheduleOccurrence.reset();
        ++replaced;
    }
    return replaced;
}

} // namespace voltaro
