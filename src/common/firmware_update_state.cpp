/*
 * Holds one flag per AppContext and sets it only when the value differs, so a repeated call does
 * not publish the same state again.
 */
#include "common/firmware_update_state.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

bool FirmwareUpdateState::inProgress()
{
    return changes().get();
}

void FirmwareUpdateState::setInProgress(bool inProgress)
{
    auto& published = changes();
    if (published.get() != inProgress)
        published.set(inProgress);
}

Published<bool>& FirmwareUpdateState::changes()
{
    return AppContext::current().get<FirmwareUpdateState>().inProgress_;
}

} // namespace voltaro
