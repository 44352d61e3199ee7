/*
 * Ends a post-switch check: the timer is invalidated before its shared pointer is dropped, since
 * another owner could otherwise keep it running, and the retry mark is cleared.
 */
#include "engine/supervision/post_switch_state.h"

#include "engine/core/control_engine.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

void PostSwitchState::reset()
{
    if (timer && timer->isValid())
        timer->invalidate();
    timer.reset();
    start.reset();
    retried = false;
}

PostSwitchState& PostSwitchState::shared()
{
    return AppContext::current().get<PostSwitchState>();
}

void ControlEngine::resetPostSwitchState()
{
    PostSwitchState::shared().reset();
}

} // namespace voltaro
