#include "platform/storage/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace voltaro {

bool writeFileAtomically(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(contents) != contents.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace voltaro
