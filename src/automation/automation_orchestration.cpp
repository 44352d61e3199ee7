#include "automation/automation_orchestration.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

AutomationOrchestration& AutomationOrchestration::shared()
{
    return AppContext::current().require<AutomationOrchestration>();
}

} // namespace voltaro
