/*
 * Hands out the current context's backend and makes centrals with its factory, or BlueZ ones while
 * no factory is set.
 */
#include "platform/bluetooth/ble_central.h"
#include "platform/bluetooth/bluez_ble_central.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

BleBackend& BleBackend::shared()
{
    return AppContext::current().get<BleBackend>();
}

std::shared_ptr<BleCentral> BleBackend::makeCentral()
{
    if (factory_)
        return factory_();
    return BluezBleCentral::create();
}

} // namespace voltaro
