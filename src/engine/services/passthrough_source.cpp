/*
 * Looks up the PassthroughSource in the current AppContext on each call.
 */
#include "engine/services/passthrough_source.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

PassthroughSource& PassthroughSource::current()
{
    return AppContext::current().require<PassthroughSource>();
}

} // namespace voltaro
