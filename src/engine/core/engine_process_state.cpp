/*
 * Finds the shared process values through the current AppContext, so successive engines see the
 * same instance.
 */
#include "engine/core/engine_process_state.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

EngineProcessState& EngineProcessState::shared()
{
    return AppContext::current().get<EngineProcessState>();
}

} // namespace voltaro
