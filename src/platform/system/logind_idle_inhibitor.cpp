#include "platform/system/logind_idle_inhibitor.h"

#include "platform/runtime/app_context.h"
#include "platform/system/logind_inhibitor.h"

#include <optional>

namespace voltaro {

namespace {

class LogindActivityToken : public ActivityToken {
public:
    explicit LogindActivityToken(std::optional<LogindInhibitor> lock)
        : lock_(std::move(lock))
    {
    }

private:
    std::optional<LogindInhibitor> lock_;
};

} // namespace

IdleInhibitor& IdleInhibitor::shared()
{
    auto& context = AppContext::current();
    if (auto* installed = context.find<IdleInhibitor>())
        return *installed;
    auto created = std::make_shared<LogindIdleInhibitor>();
    context.set<IdleInhibitor>(created);
    return *created;
}

std::unique_ptr<ActivityToken> LogindIdleInhibitor::beginActivity(const QString& reason)
{
    return std::make_unique<LogindActivityToken>(
        LogindInhibitor::take(bus_, QStringLiteral("idle"), reason, QStringLiteral("block")));
}

} // namespace voltaro
