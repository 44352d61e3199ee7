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

Result<FileSecretStore::Secrets> FileSecretStore::load() const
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
        return Secrets {};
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
    Secrets secrets;
    try {
        const auto root = nlohmann::json::parse(data.constData(), data.constData() + data.size());
        if (!root.is_object())
            throw std::runtime_error("top level is not an object");
        for (const auto& [key, value] : root.items()) {
            const auto decoded = QByteArray::fromBase64Encoding(
                QByteArray::fromStdString(value.get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw std::runtime_error("a value is not base64");
            secrets.emplace(QString::fromStdString(key), *decoded);
        }
    } catch (const std::exception& e) {
        return Error(ErrorKind::Malformed, QStringLiteral("%1: %2").arg(filePath_, QString::fromUtf8(e.what())));
    }
    return secrets;
}

Result<FileSecretStore::Secrets> FileSecretStore::loadForChange()
{
    auto secrets = load();
    if (secrets.ok() || secrets.error().kind() != ErrorKind::Malformed)
        return secrets;
    const QString aside = filePath_ + QStringLiteral(".corrupt-")
        + QString::number(static_cast<qint64>(Clock::now().timeIntervalSince1970()));
    if (!QFile::rename(filePath_, aside))
        return Error(ErrorKind::Io, QStringLiteral("cannot move the unreadable %1 aside").arg(filePath_));
    platformLog(PlatformLogLevel::Error, kCategory,
        QStringLiteral("%1; moved it to %2 and started a new one").arg(secrets.error().message(), aside));
    return Secrets {};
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
    auto secrets = load();
    if (!secrets)
        return secrets.error();
    auto it = secrets->find(key);
    if (it == secrets->end())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(it->second);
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
