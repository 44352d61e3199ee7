#include "verify/last_stat_reading.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

LastStatReading& LastStatReading::current()
{
    return AppContext::current().require<LastStatReading>();
}

} // namespace voltaro
