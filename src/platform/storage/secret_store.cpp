/*
 * Keeps secrets in a plain map: a read returns a copy or an empty optional, a write replaces the
 * old value, and removing an absent key succeeds.
 */
#include "platform/storage/secret_store.h"

namespace voltaro {

Result<std::optional<QByteArray>> InMemorySecretStore::read(const QString& key)
{
    auto it = secrets_.find(key);
    if (it == secrets_.end())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(it->second);
}

Result<void> InMemorySecretStore::write(const QString& key, const QByteArray& secret)
{
    secrets_[key] = secret;
    return {};
}

Result<void> InMemorySecretStore::remove(const QString& key)
{
    secrets_.erase(key);
    return {};
}

} // namespace voltaro
