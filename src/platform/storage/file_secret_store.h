#pragma once

#include "platform/storage/secret_store.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace voltaro {

// Secrets in one file readable by the owner only (0600, in an owner-only folder), for machines
// where no Secret Service answers. The file is read on every call, so two stores over the same
// path (two runs of the program) see each other's writes. Writes are atomic. A file that cannot be
// read fails the read instead of reading as empty. A damaged one is copied aside as soon as it is
// read (said once): the secrets in it that can still be read are read, the others fail their reads
// instead of reading as absent, and the next change writes the file anew from the readable ones.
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
    struct Loaded {
        Secrets secrets; // those that could be read
        std::optional<QString> damage; // why the file is damaged; its copy is kept aside
    };
    Result<Loaded> load() const;
    // load() for a change: a damaged file, its copy kept, starts again from the secrets it gave.
    Result<Secrets> loadForChange();
    // The copy of a damaged file, made once for each damaged contents; none when it could not be made.
    std::optional<QString> keepCopyAside(const QByteArray& contents, const QString& damage) const;
    Result<void> save(const Secrets& secrets);

    QString filePath_;
    std::shared_ptr<QString> unreadable_ = std::make_shared<QString>(); // why the last read failed
    // The damaged contents last copied aside, and where.
    struct Aside {
        QByteArray contents;
        QString path;
    };
    std::shared_ptr<std::optional<Aside>> aside_ = std::make_shared<std::optional<Aside>>();
};

} // namespace voltaro
