#pragma once

#include "platform/storage/secret_store.h"

#include <QString>
#include <memory>

namespace voltaro {

// Secrets in one file readable by the owner only (0600, in an owner-only folder), for machines
// where no Secret Service answers. The file is read on every call, so two stores over the same
// path (two runs of the program) see each other's writes. Writes are atomic. A file that cannot be
// read fails the read instead of reading as empty; a corrupt one is moved aside (logged) before
// the next write, never overwritten.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(QString filePath);

    Result<std::optional<QByteArray>> read(const QString& key) override;
    Result<void> write(const QString& key, const QByteArray& secret) override;
    Result<void> remove(const QString& key) override;

    const QString& filePath() const { return filePath_; }

    // A bigger file, or anything but a regular file, is not read: it holds a few short secrets.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

private:
    using Secrets = std::map<QString, QByteArray>;
    Result<Secrets> load() const;
    // load() for a change: a corrupt file is moved aside and the change starts from nothing.
    Result<Secrets> loadForChange();
    Result<void> save(const Secrets& secrets);

    QString filePath_;
    std::shared_ptr<QString> unreadable_ = std::make_shared<QString>(); // why the last read failed
};

} // namespace voltaro
