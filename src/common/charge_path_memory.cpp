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

bool ChargePathMemory::wasCutByUs(const QSet<QUuid>& devices)
{
    auto& defaults = UserDefaults::standard();
    if (!defaults.boolForKey(kCutByUs) || devices.isEmpty())
        return false;
    const auto stored = defaults.stringForKey(kDeviceUUID);
    if (!stored)
        return true;
    const auto uuid = json::parseUuid(*stored);
    if (!uuid)
        return true;
    return devices.contains(*uuid);
}

} // namespace voltaro
