/*
 * Looks the registered services up in the current AppContext on each call, storing nothing.
 */
#include "engine/services/power_watchdog_services.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

PowerWatchdogServices& PowerWatchdogServices::shared()
{
    return AppContext::current().require<PowerWatchdogServices>();
}

} // namespace voltaro
