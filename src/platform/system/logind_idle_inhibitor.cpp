/*
 * Hands out an activity token at once and fills in its logind lock when the answer arrives. The
 * token owns the shared state while the reply holds only a weak reference, so destroying the token
 * releases a lock already held and lets a late one close itself.
 */
#include "platform/system/logind_idle_inhibitor.h"

#include "platform/runtime/app_context.h"
#include "platform/system/logind_inhibitor.h"

#include <optional>

namespace voltaro {

namespace {

// The lock arrives after the token was handed out; a lock that comes after the token went is closed.
class LogindActivityToken : public ActivityToken {
public:
    struct Held {
        std::optional<LogindInhibitor> lock;
    };
    std::shared_ptr<Held> held = std::make_shared<Held>();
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

std::unique_ptr<ActivityToken> LogindIdleInhibitor::beginActivity(const QString& reason, Outcome outcome)
{
    auto token = std::make_unique<LogindActivityToken>();
    std::weak_ptr<LogindActivityToken::Held> weak = token->held;
    // No context object is needed, as the weak reference already tells whether the token still
    // exists.
    LogindInhibitor::request(bus_, what_, reason, QStringLiteral("block"), nullptr,
        [weak, outcome = std::move(outcome)](std::optional<LogindInhibitor> lock) {
            auto held = weak.lock();
            if (!held)
                return;
            const bool granted = lock.has_value();
            // Stored before the outcome runs, so the lock is in place by then.
            held->lock = std::move(lock);
            if (outcome)
                outcome(granted);
        });
    return token;
}

} // namespace voltaro
