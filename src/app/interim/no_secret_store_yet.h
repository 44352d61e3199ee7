#pragma once

#include "platform/storage/secret_store.h"

namespace voltaro {

// Interim, until the desktop keyring backs the secret store: nothing is kept, and every write says
// so by failing (a dongle PIN is then asked for again).
class NoSecretStoreYet : public SecretStore {
public:
    std::optional<QByteArray> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QByteArray&) override { return false; }
    bool remove(const QString&) override { return true; }
};

} // namespace voltaro
