#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

namespace voltaro {

// Where secrets live (the fleet device key, a dongle PIN): never the defaults store, never a log.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QByteArray> read(const QString& key) = 0;
    virtual bool write(const QString& key, const QByteArray& secret) = 0;
    virtual bool remove(const QString& key) = 0;
};

// Keeps secrets for the life of the process only (tests, and the simulated demo).
class InMemorySecretStore final : public SecretStore {
public:
    std::optional<QByteArray> read(const QString& key) override;
    bool write(const QString& key, const QByteArray& secret) override;
    bool remove(const QString& key) override;

private:
    std::map<QString, QByteArray> secrets_;
};

} // namespace voltaro
