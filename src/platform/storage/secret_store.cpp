#include "platform/storage/secret_store.h"

namespace voltaro {

std::optional<QByteArray> InMemorySecretStore::read(const QString& key)
{
    auto it = secrets_.find(key);
    if (it == secrets_.end())
        return std::nullopt;
    return it->second;
}

bool InMemorySecretStore::write(const QString& key, const QByteArray& secret)
{
    secrets_[key] = secret;
    return true;
}

bool InMemorySecretStore::remove(const QString& key)
{
    secrets_.erase(key);
    return true;
}

} // namespace voltaro
