/*
 * Checks type and size by path first, then opens the file and checks the type again on the
 * descriptor, since the path may lead elsewhere by then. The read loop enforces the size limit on
 * the bytes actually read, not on the reported size. A failure becomes an unreadable result with
 * its reason, except that a file that does not exist is reported as missing.
 */
#include "platform/storage/stored_file.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voltaro {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file of this type is not read, or nothing for a regular file.
QString refusedType(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    const char* what = S_ISFIFO(mode) ? "a FIFO"
        : S_ISCHR(mode)               ? "a character device"
        : S_ISBLK(mode)               ? "a block device"
        : S_ISDIR(mode)               ? "a folder"
        : S_ISSOCK(mode)              ? "a socket"
                                      : "not a file";
    return QStringLiteral("it is %1, not a regular file").arg(QLatin1String(what));
}

QString tooLarge(qint64 maxBytes)
{
    return QStringLiteral("it is larger than %1 bytes, more than this file ever holds").arg(maxBytes);
}

StoredFileRead refused(QString problem)
{
    return {StoredFileRead::Outcome::unreadable, {}, std::move(problem)};
}

} // namespace

StoredFileRead readStoredFile(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    if (::stat(name.constData(), &info) != 0) {
        // Copied at once, because later calls may overwrite errno.
        const int error = errno;
        // A dangling link reads as no file, as it always did.
        if (error == ENOENT)
            return {};
        return refused(errnoText(error));
    }
    if (QString type = refusedType(info.st_mode); !type.isEmpty())
        return refused(type);
    if (info.st_size > maxBytes)
        return refused(tooLarge(maxBytes));
    // Non-blocking, so that a FIFO put there since the check above cannot hang the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // The file can vanish between stat() and open(); that still counts as missing.
        return error == ENOENT ? StoredFileRead {} : refused(errnoText(error));
    }
    StoredFileRead result;
    if (::fstat(fd, &info) != 0) {
        result = refused(errnoText(errno));
    } else if (QString type = refusedType(info.st_mode); !type.isEmpty()) {
        result = refused(type);
    } else {
        // One byte more than reported: a 10-byte file gets 11, so the first read leaves room and
        // the next can return 0 without growing the buffer. It also keeps the size at 1 or more,
        // so that doubling makes progress.
        QByteArray contents(static_cast<qsizetype>(std::min<qint64>(info.st_size, maxBytes)) + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        int error = 0;
        for (;;) {
            if (filled == contents.size()) {
                // Holding maxBytes + 1 bytes already proves the file too large, so reading stops
                // here.
                if (filled > maxBytes)
                    break;
                // With a limit of 100 and a reported size of 10, a growing file takes the buffer
                // through 11, 22, 44, 88 and 101.
                contents.resize(std::min<qsizetype>(contents.size() * 2, maxBytes + 1));
            }
            const ssize_t n = ::read(fd, contents.data() + filled, static_cast<size_t>(contents.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                break;
            filled += n;
        }
        if (error != 0) {
            result = refused(errnoText(error));
        } else if (filled > maxBytes) {
            result = refused(tooLarge(maxBytes));
        } else {
            contents.truncate(filled);
            result = {StoredFileRead::Outcome::read, std::move(contents), {}};
        }
    }
    ::close(fd);
    return result;
}

} // namespace voltaro
