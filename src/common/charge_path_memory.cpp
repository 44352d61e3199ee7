/*
 * Keeps two separate notes in the user defaults, one for a cut and one for a timer plan, each a
 * flag with an optional device id. The flag alone says whether a note exists; the id only narrows
 * which dongles it speaks for. noteOutputOffWritten() and noteOutputOnTaken() sit on top of
 * recordCut() and clear() and decide whether a command to one dongle may change a note that names
 * another. No copy is held here, so every method goes to the store.
 */
#include "common/charge_path_memory.h"

#include "common/known_devices.h"

#include "platform/format/json.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/storage/user_defaults.h"

#include <algorithm>

namespace voltaro {

namespace {

const QString kCutByUs = QStringLiteral("ChargePath.cutByUs");
const QString kDeviceUUID = QStringLiteral("ChargePath.deviceUUID");
const QString kRecordedAt = QStringLiteral("ChargePath.recordedAt");
const QString kTimerPlan = QStringLiteral("ChargePath.timerPlan");
const QString kTimerPlanDeviceUUID = QStringLiteral("ChargePath.timerPlanDeviceUUID");

// A note with no id, or with one that does not parse, matches any device: the cut is known but not
// whose it was. Only a readable id is held against the set.
bool matches(const std::optional<QString>& stored, const QSet<QUuid>& devices)
{
    if (!stored)
        return true;
    const auto uuid = json::parseUuid(*stored);
    if (!uuid)
        return true;
    return devices.contains(*uuid);
}

} // namespace

void ChargePathMemory::recordCut(const std::optional<QString>& deviceUUID)
{
    auto& defaults = UserDefaults::standard();
    defaults.set(kCutByUs, true);
    defaults.set(kRecordedAt, Clock::now());
    // An id left from an earlier cut would otherwise be read as this one's, so a cut without an id
    // removes the key.
    if (deviceUUID)
        defaults.set(kDeviceUUID, *deviceUUID);
    else
        defaults.removeObject(kDeviceUUID);
}

void ChargePathMemory::clear(const QString& reason)
{
    auto& defaults = UserDefaults::standard();
    if (!defaults.boolForKey(kCutByUs))
        return;
    defaults.removeObject(kCutByUs);
    defaults.removeObject(kDeviceUUID);
    defaults.removeObject(kRecordedAt);
    consoleLine(QStringLiteral("ChargePathMemory: cleared — ") + reason);
}

void ChargePathMemory::recordTimerPlan(const std::optional<QString>& deviceUUID)
{
    auto& defaults = UserDefaults::standard();
    defaults.set(kTimerPlan, true);
    if (deviceUUID)
        defaults.set(kTimerPlanDeviceUUID, *deviceUUID);
    else
        defaults.removeObject(kTimerPlanDeviceUUID);
}

void ChargePathMemory::forgetTimerPlan(const QString& reason)
{
    auto& defaults = UserDefaults::standard();
    if (!defaults.boolForKey(kTimerPlan))
        return;
    defaults.removeObject(kTimerPlan);
    defaults.removeObject(kTimerPlanDeviceUUID);
    consoleLine(QStringLiteral("ChargePathMemory: timer plan forgotten — ") + reason);
}

void ChargePathMemory::noteOutputOffWritten(const QUuid& device)
{
    auto& defaults = UserDefaults::standard();
    const QString uuid = device.toString(QUuid::WithoutBraces).toUpper();
    if (defaults.boolForKey(kCutByUs)) {
        const auto stored = defaults.stringForKey(kDeviceUUID);
        const auto storedUuid = stored ? json::parseUuid(*stored) : std::nullopt;
        // The note already names this dongle; returning keeps the time of the first recording when
        // the command is repeated.
        if (storedUuid && *storedUuid == device)
            return;
        const auto known = readPreviouslyConnectedDevices();
        const bool ours = std::any_of(known.begin(), known.end(), [&](const auto& d) { return d.uuid == device; });
        // A note with a readable id gives way only to a known dongle. One without a readable id is
        // replaced by whichever dongle got the command.
        if (storedUuid && !ours)
            return;
    }
    recordCut(uuid);
}

void ChargePathMemory::noteOutputOnTaken(const QUuid& device)
{
    auto& defaults = UserDefaults::standard();
    if (!defaults.boolForKey(kCutByUs))
        return;
    const auto stored = defaults.stringForKey(kDeviceUUID);
    const auto storedUuid = stored ? json::parseUuid(*stored) : std::nullopt;
    // Another dongle's output-on says nothing about the one that was cut. A note without a
    // readable id is cleared by any dongle.
    if (storedUuid && *storedUuid != device)
        return;
    clear(QStringLiteral("the dongle switched its output on"));
}

std::optional<QUuid> ChargePathMemory::cutDevice()
{
    auto& defaults = UserDefaults::standard();
    if (!defaults.boolForKey(kCutByUs))
        return std::nullopt;
    const auto stored = defaults.stringForKey(kDeviceUUID);
    return stored ? json::parseUuid(*stored) : std::nullopt;
}

bool ChargePathMemory::wasCutByUs(const QSet<QUuid>& devices)
{
    auto& defaults = UserDefaults::standard();
    // The empty set has to be ruled out here, because matches() would accept it for a note without
    // an id.
    return !devices.isEmpty() && defaults.boolForKey(kCutByUs) && matches(defaults.stringForKey(kDeviceUUID), devices);
}

bool ChargePathMemory::mayHoldTheOutputOff(const QSet<QUuid>& devices)
{
    auto& defaults = UserDefaults::standard();
    // Either note is enough, so after clear() a recorded timer plan still answers true.
    return wasCutByUs(devices)
        || (!devices.isEmpty() && defaults.boolForKey(kTimerPlan)
            && matches(defaults.stringForKey(kTimerPlanDeviceUUID), devices));
}

} // namespace voltaro
