/*
 * Answers device icon queries from what the BLEManager in the current AppContext has seen. The
 * manager is looked up on each call and not kept, so a context without one gives nullopt.
 */
#include "app/ble_manager_device_icons.h"

#include "ble/ble_manager.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

namespace {

QStringList uuidTexts(const std::vector<BleUuid>& uuids)
{
    QStringList texts;
    for (const auto& uuid : uuids)
        texts << uuid.uuidString();
    return texts;
}

} // namespace

std::optional<PeripheralIconInfo> BLEManagerDeviceIcons::seenPeripheral(const QUuid& identifier) const
{
    const auto* manager = AppContext::current().find<BLEManager>();
    if (!manager)
        return std::nullopt;
    for (const auto& peripheral : manager->peripherals) {
        if (!peripheral || peripheral->identifier() != identifier)
            continue;
        PeripheralIconInfo info {identifier, peripheral->name(), {}};
        // Without a service list the peripheral is still returned, with no UUIDs.
        if (const auto& services = peripheral->services())
            for (const auto& service : *services)
                info.discoveredServiceUUIDs << service->uuid().uuidString();
        return info;
    }
    return std::nullopt;
}

std::optional<QStringList> BLEManagerDeviceIcons::advertisedServiceUUIDs(const QUuid& identifier) const
{
    const auto* manager = AppContext::current().find<BLEManager>();
    if (!manager)
        return std::nullopt;
    // Nullopt is passed on as it is, distinct from an empty list.
    const auto uuids = manager->advertisedServiceUUIDs(identifier);
    if (!uuids)
        return std::nullopt;
    return uuidTexts(*uuids);
}

QString BLEManagerDeviceIcons::deviceIconName(const QUuid& deviceID) const
{
    // The qualifier is needed: unqualified, the name would find this method and recurse without
    // end.
    return voltaro::deviceIconName(deviceID);
}

} // namespace voltaro
