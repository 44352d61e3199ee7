#include "platform/storage/atomic_file.h"

#include "platform/storage/app_directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <sys/stat.h>

namespace voltaro {

namespace {

bool writeOnce(const QString& path, const QByteArray& contents, bool& opened)
{
    QSaveFile file(path);
    opened = file.open(QIODevice::WriteOnly);
    if (!opened)
        return false;
    // Owner-only, also where an older version left the file readable by others (the temporary
    // file takes over the old file's permissions).
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return false;
    }
    if (file.write(contents) != contents.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& contents)
{
    bool opened = false;
    if (writeOnce(path, contents, opened))
        return true;
    // Files written often live in folders that are there: the folder is made when a write finds
    // it missing, not before every write.
    if (opened || !AppDirectories::ensureExists(QFileInfo(path).absolutePath()))
        return false;
    return writeOnce(path, contents, opened);
}

int removeStaleAtomicWriteFiles(const QString& path)
{
    // QSaveFile writes into a QTemporaryFile named after the file and six random letters or digits.
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    int removed = 0;
    const auto candidates = QDir(target.absolutePath()).entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files);
    for (const QFileInfo& candidate : candidates) {
        const QString suffix = candidate.fileName().mid(prefix.size());
        // Random letters and digits mix; a name of one kind only ("backup") is someone's own file.
        const bool ascii = std::all_of(
            suffix.begin(), suffix.end(), [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
        const int kinds = int(std::any_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLower(); }))
            + int(std::any_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isUpper(); }))
            + int(std::any_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isDigit(); }));
        const bool temporary = ascii && kinds >= 2;
        if (temporary && QFile::remove(candidate.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace voltaro
