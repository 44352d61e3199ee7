#include "platform/storage/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace voltaro {

namespace {

bool writeOnce(const QString& path, const QByteArray& contents, bool& opened)
{
    QSaveFile file(path);
    opened = file.open(QIODevice::WriteOnly);
    if (!opened)
        return false;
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
    if (opened || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return writeOnce(path, contents, opened);
}

} // namespace voltaro
