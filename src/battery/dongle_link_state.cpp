/*
 * Looks up the link state in the current AppContext, where it must already be registered.
 */
#include "battery/dongle_link_state.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

DongleLinkState& DongleLinkState::current()
{
    return AppContext::current().require<DongleLinkState>();
}

} // namespace voltaro
