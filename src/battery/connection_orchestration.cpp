/*
 * Looks up the orchestration in the current AppContext, where it must be registered before
 * current() is called.
 */
#include "battery/connection_orchestration.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

ConnectionOrchestration& ConnectionOrchestration::current()
{
    return AppContext::current().require<ConnectionOrchestration>();
}

} // namespace voltaro
