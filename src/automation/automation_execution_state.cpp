/*
 * Stores whether an automation request is running, prints each setting of the flag, and queues its
 * delayed clearing on the main queue.
 */
#include "automation/automation_execution_state.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"

namespace voltaro {

AutomationExecutionState& AutomationExecutionState::shared()
{
    return AppContext::current().get<AutomationExecutionState>();
}

void AutomationExecutionState::setMCPIntentExecutionState(bool executing)
{
    executing_ = executing;
    consoleLine(QStringLiteral("AutomationExecutionState: automation request running: ")
        + (executing ? QStringLiteral("true") : QStringLiteral("false")));
}

void scheduleMCPIntentExecutionReset()
{
    // Dropping the handle leaves the work scheduled: the reset is never cancelled.
    MainQueue::after(AutomationExecutionState::kResetDelay, [] {
        // The context is looked up when the work runs, not when it is queued; if it holds no such
        // state by then, the reset does nothing.
        if (auto* state = AppContext::current().find<AutomationExecutionState>())
            state->setMCPIntentExecutionState(false);
    });
}

} // namespace voltaro
