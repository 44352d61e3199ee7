#include "common/charge_path_memory.h"

#include "platform/format/json.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/storage/user_defaults.h"

namespace voltaro {

namespace {

const QString kCutByUs = QStringLiteral("ChargePath.cutByUs");
const QString kDeviceUUID = QStringLiteral("ChargePath.deviceUUID");
const QString kRecordedAt = QStringLiteral("ChargePath.recordedAt");
const QString kTimerPlan = QStringLiteral("ChargePath.timerPlan");
const QString kTimerPlanDeviceUUID = QStringLiteral("ChargePath.timerPlanDeviceUUID");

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

bool ChargePathMemory::wasCutByUs(const QSet<QUuid>& devices)
{
    auto& defaults = UserDefaults::standard();
    return !devices.isEmpty() && defaults.boolForKey(kCutByUs) && matches(defaults.stringForKey(kDeviceUUID), devices);
}

bool ChargePathMemory::mayHoldTheOutputOff(const QSet<QUuid>& devices)
{
    auto& defaults = UserDefaults::standard();
    return wasCutByUs(devices)
        || (!devices.isEmpty() && defaults.boolForKey(kTimerPlan)
            && matches(defaults.stringForKey(kTimerPlanDeviceUUID), devices));
}

} // namespace voltaro
