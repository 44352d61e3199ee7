#include "common/firmware_update_state.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

bool FirmwareUpdateState::inProgress()
{
    return AppContext::current().get<FirmwareUpdateState>().inProgress_;
}

void FirmwareUpdateState::setInProgress(bool inProgress)
{
    AppContext::current().get<FirmwareUpdateState>().inProgress_ = inProgress;
}

} // namespace voltaro
