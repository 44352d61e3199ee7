/*
 * Looks the manager up in the current AppContext, taking a null result as not connected.
 */
#include "app/ble_manager_link_state.h"

#include "ble/ble_manager.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

bool BLEManagerLinkState::isPeripheralConnected() const
{
    const auto* manager = AppContext::current().find<BLEManager>();
    return manager && manager->isPeripheralConnected();
}

} // namespace voltaro
