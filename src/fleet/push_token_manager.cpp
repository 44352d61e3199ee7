#include "fleet/push_token_manager.h"

#include "platform/storage/user_defaults.h"

namespace voltaro {

std::optional<QString> PushTokenManager::storedToken()
{
    auto token = UserDefaults::standard().stringForKey(tokenDefaultsKey);
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

} // namespace voltaro
