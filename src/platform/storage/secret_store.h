#pragma once

#include "platform/runtime/result.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace voltaro {

// Where secrets live (the fleet device key, a dongle PIN): never the defaults store, never a log.
// A read that cannot tell whether a secret exists (a locked keyring, an unreadable file) fails with
// an error; only an empty value means "there is none", so nothing is ever forgotten or rewritten
// because the store could not be read.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual Result<std::optional<QByteArray>> read(const QString& key) = 0;
    using ReadHandler = std::function<void(Result<std::optional<QByteArray>>)>;
    // Reads without keeping the caller waiting for the store: a keyring answers on the main queue,
    // once it has (an unlock prompt may take a minute). A store that answers at once from memory
    // or a local file calls `done` before returning.
    virtual void readLater(const QString& key, ReadHandler done) { done(read(key)); }
    virtual Result<void> write(const QString& key, const QByteArray& secret) = 0;
    // Removing a secret that does not exist succeeds.
    virtual Result<void> remove(const QString& key) = 0;
    // The same changes without keeping the caller waiting, answered like readLater.
    using ChangeHandler = std::function<void(Result<void>)>;
    virtual void writeLater(const QString& key, const QByteArray& secret, ChangeHandler done)
    {
        done(write(key, secret));
    }
    virtual void removeLater(const QString& key, ChangeHandler done) { done(remove(key)); }
};

// Keeps secrets for the life of the process only (tests).
class InMemorySecretStore final : public SecretStore {
public:
    Result<std::optional<QByteArray>> read(const QString& key) override;
    Result<void> write(const QString& key, const QByteArray& secret) override;
    Result<void> remove(const QString& key) override;

private:
    std::map<QString, QByteArray> secrets_;
};

} // namespace voltaro
