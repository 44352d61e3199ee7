/*
 * Looks up the presenter in the current AppContext on every call.
 */
#include "battery/alert_presenter.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

AlertPresenter& AlertPresenter::current()
{
    return AppContext::current().require<AlertPresenter>();
}

} // namespace voltaro
