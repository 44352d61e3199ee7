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

// A secret as the file holds it: base64 in a JSON string.
std::optional<QByteArray> decodedSecret(const std::string& base64)
{
    auto decoded
        = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// The JSON string that starts at `at` (a quote), decoded, and the index just past it; none when it
// does not end before the text does or is not a valid string.
std::optional<std::pair<std::string, qsizetype>> stringAt(const QByteArray& text, qsizetype at)
{
    qsizetype end = at + 1;
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    if (end >= text.size())
        return std::nullopt;
    const auto value = nlohmann::json::parse(text.constData() + at, text.constData() + end + 1, nullptr, false);
    if (!value.is_string())
        return std::nullopt;
    return std::pair {value.get<std::string>(), end + 1};
}

qsizetype skipBlanks(const QByteArray& text, qsizetype at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
        ++at;
    return at;
}

// What can still be read of a file that is not JSON (cut short, or garbled in places): each member
// `"name":"value"` whose both strings are whole and that is followed by the next member, the end of
// the object or the end of the text. The members around a damaged place are read, whatever it
// holds (quotes and brackets included).
std::map<QString, QByteArray> readableMembers(const QByteArray& text)
{
    std::map<QString, QByteArray> found;
    qsizetype at = text.indexOf('"');
    while (at >= 0) {
        qsizetype next = at + 1;
        if (const auto name = stringAt(text, at)) {
            qsizetype i = skipBlanks(text, name->second);
            if (i < text.size() && text[i] == ':') {
                i = skipBlanks(text, i + 1);
                if (i < text.size() && text[i] == '"') {
                    if (const auto value = stringAt(text, i)) {
                        const qsizetype after = skipBlanks(text, value->second);
                        const bool ended = after == text.size() || text[after] == ',' || text[after] == '}';
                        auto secret = ended ? decodedSecret(value->first) : std::nullopt;
                        if (secret) {
                            found.insert_or_assign(QString::fromStdString(name->first), std::move(*secret));
                            next = value->second;
                        }
                    }
                }
            }
        }
        at = text.indexOf('"', next);
    }
    return found;
}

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
        // Cut short or garbled: the members still whole are read, so a lost byte costs no more.
        loaded.secrets = readableMembers(data);
        loaded.damage = QStringLiteral("it is not JSON; %1 secret(s) could still be read").arg(loaded.secrets.size());
    } else if (!root.is_object()) {
        loaded.damage = QStringLiteral("its top level is not an object");
    } else {
        int unreadable = 0;
        for (const auto& [key, value] : root.items()) {
            std::optional<QByteArray> secret
                = value.is_string() ? decodedSecret(value.get<std::string>()) : std::nullopt;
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
