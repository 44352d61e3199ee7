#include "platform/storage/file_secret_store.h"

#include "platform/runtime/clock.h"
#include "platform/runtime/platform_log.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/atomic_file.h"
#include "platform/storage/stored_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace voltaro {

namespace {

const QString kCategory = QStringLiteral("secrets");
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

FileSecretStore::FileSecretStore(QString filePath)
    : filePath_(std::move(filePath))
{
    // A write cut short leaves its temporary file, secrets and all.
    removeStaleAtomicWriteFiles(filePath_);
}

std::optional<QString> FileSecretStore::keepCopyAside(const QByteArray& contents, const QString& damage) const
{
    if (*aside_ && (*aside_)->contents == contents && QFileInfo::exists((*aside_)->path))
        return (*aside_)->path;
    const QString base = filePath_ + QStringLiteral(".corrupt-")
        + QString::number(static_cast<qint64>(Clock::now().timeIntervalSince1970()));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    // Owner-only from the start: the copy holds secrets too.
    QFile copy(aside);
    const bool kept = copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)
        && copy.write(contents) == contents.size() && copy.flush();
    copy.close();
    if (!kept) {
        QFile::remove(aside);
        platformLog(PlatformLogLevel::Error, kCategory,
            QStringLiteral("%1 is damaged (%2); could not keep a copy of it, so it is left as it is")
                .arg(filePath_, damage));
        return std::nullopt;
    }
    *aside_ = Aside {contents, aside};
    platformLog(PlatformLogLevel::Error, kCategory,
        QStringLiteral("%1 is damaged (%2); kept a copy of the file in %3, the secrets in it that can be read are "
                       "used")
            .arg(filePath_, damage, aside));
    return aside;
}

Result<FileSecretStore::Loaded> FileSecretStore::load() const
{
    StoredFileRead file = readStoredFile(filePath_, kMaxFileBytes);
    // A link to what is not there (a volume not mounted, a file moved) may well lead to secrets
    // later: they are unknown, not absent, and nothing is written through it meanwhile.
    if (const QFileInfo link(filePath_); file.outcome == StoredFileRead::Outcome::missing && link.isSymLink()) {
        file.outcome = StoredFileRead::Outcome::unreadable;
        file.problem = QStringLiteral("it is a link to %1, which is not there").arg(link.symLinkTarget());
    }
    if (file.outcome == StoredFileRead::Outcome::missing) {
        unreadable_->clear();
        return Loaded {};
    }
    if (file.outcome == StoredFileRead::Outcome::unreadable) {
        // Left where it is, never written over: every read and write fails until it can be read.
        // Said once for each reason, not on every use.
        if (std::exchange(*unreadable_, file.problem) != file.problem)
            platformLog(PlatformLogLevel::Error, kCategory,
                QStringLiteral("Could not read %1 (%2); leaving it in place, secrets are not kept until it can be "
                               "read")
                    .arg(filePath_, file.problem));
        return Error(ErrorKind::Io, QStringLiteral("cannot read %1: %2").arg(filePath_, file.problem));
    }
    if (!std::exchange(*unreadable_, QString()).isEmpty())
        platformLog(PlatformLogLevel::Info, kCategory, QStringLiteral("Read %1 now").arg(filePath_));
    QFile permissions(filePath_);
    if ((permissions.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0) {
        platformLog(PlatformLogLevel::Warning, kCategory,
            QStringLiteral("%1 was readable by others; made it owner-only").arg(filePath_));
        permissions.setPermissions(kOwnerOnly);
    }
    const QByteArray& data = file.contents;
    Loaded loaded;
    // Each secret on its own: one that cannot be read costs itself alone.
    const auto root = nlohmann::json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    if (root.is_discarded()) {
        loaded.damage = QStringLiteral("it is not JSON");
    } else if (!root.is_object()) {
        loaded.damage = QStringLiteral("its top level is not an object");
    } else {
        int unreadable = 0;
        for (const auto& [key, value] : root.items()) {
            std::optional<QByteArray> secret;
            if (value.is_string())
                if (auto decoded = QByteArray::fromBase64Encoding(
                        QByteArray::fromStdString(value.get<std::string>()), QByteArray::AbortOnBase64DecodingErrors))
                    secret = std::move(*decoded);
            if (secret)
                loaded.secrets.emplace(QString::fromStdString(key), std::move(*secret));
            else
                ++unreadable;
        }
        if (unreadable > 0)
            loaded.damage = QStringLiteral("%1 of its secrets cannot be read").arg(unreadable);
    }
    // Kept aside before anything can write over it; without a copy nothing may change it.
    if (loaded.damage && !keepCopyAside(data, *loaded.damage))
        return Error(ErrorKind::Io, QStringLiteral("cannot keep a copy of the damaged %1").arg(filePath_));
    return loaded;
}

Result<FileSecretStore::Secrets> FileSecretStore::loadForChange()
{
    auto loaded = load();
    if (!loaded)
        return loaded.error();
    if (loaded->damage)
        platformLog(PlatformLogLevel::Error, kCategory,
            QStringLiteral("%1 was damaged; writing it anew with the %2 secret(s) that could be read (the copy in %3 "
                           "keeps the rest)")
                .arg(filePath_)
                .arg(loaded->secrets.size())
                .arg(aside_->has_value() ? (*aside_)->path : QString()));
    return std::move(loaded->secrets);
}

Result<void> FileSecretStore::save(const Secrets& secrets)
{
    if (!AppDirectories::ensureExists(QFileInfo(filePath_).absolutePath()))
        return Error(ErrorKind::Io, QStringLiteral("cannot create the folder of %1").arg(filePath_));
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [key, value] : secrets)
        root[key.toStdString()] = value.toBase64().toStdString();
    const std::string text = root.dump();

    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly))
        return Error(ErrorKind::Io, QStringLiteral("cannot write %1: %2").arg(filePath_, file.errorString()));
    // The temporary file becomes the store: restrict it before a secret is in it.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return Error(ErrorKind::Io, QStringLiteral("cannot restrict the permissions of %1").arg(filePath_));
    }
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit())
        return Error(ErrorKind::Io, QStringLiteral("cannot write %1: %2").arg(filePath_, file.errorString()));
    return {};
}

Result<std::optional<QByteArray>> FileSecretStore::read(const QString& key)
{
    auto loaded = load();
    if (!loaded)
        return loaded.error();
    auto it = loaded->secrets.find(key);
    if (it != loaded->secrets.end())
        return std::optional<QByteArray>(it->second);
    // It may be among those that cannot be read: unknown, not absent.
    if (loaded->damage)
        return Error(ErrorKind::Malformed, QStringLiteral("%1: %2").arg(filePath_, *loaded->damage));
    return std::optional<QByteArray>();
}

Result<void> FileSecretStore::write(const QString& key, const QByteArray& secret)
{
    auto secrets = loadForChange();
    if (!secrets)
        return secrets.error();
    (*secrets)[key] = secret;
    return save(*secrets);
}

Result<void> FileSecretStore::remove(const QString& key)
{
    auto secrets = loadForChange();
    if (!secrets)
        return secrets.error();
    if (secrets->erase(key) == 0)
        return {};
    return save(*secrets);
}

} // namespace voltaro
