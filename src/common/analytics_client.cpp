/*
 * Fetches the client from the current AppContext at each call, caching nothing here.
 */
#include "common/analytics_client.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

AnalyticsClient& AnalyticsClient::current()
{
    return AppContext::current().require<AnalyticsClient>();
}

} // namespace voltaro
