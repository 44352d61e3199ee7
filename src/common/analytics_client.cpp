#include "common/analytics_client.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

AnalyticsClient& AnalyticsClient::current()
{
    if (auto* client = AppContext::current().find<AnalyticsClient>())
        return *client;
    static NullAnalyticsClient none;
    return none;
}

} // namespace voltaro
