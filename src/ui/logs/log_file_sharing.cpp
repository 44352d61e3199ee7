/*
 * Hands a log file to the desktop by URL, or copies its bytes to a chosen place. Paths are made
 * absolute first, since a file URL has no working directory to resolve against.
 */
#include "ui/logs/log_file_sharing.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace voltaro {

LogFileSharing::LogFileSharing(LogSharingServices services)
    : services_(std::move(services))
{
}

void LogFileSharing::showInFiles(const QString& path)
{
    const QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    // Captures by value, because the callback that uses it may run after this call returns.
    auto openFolder = [open = services_.openUrl, folder] {
        if (open)
            open(folder);
    };
    if (!services_.showItems) {
        openFolder();
        return;
    }
    services_.showItems({file}, [openFolder](bool shown) {
        if (!shown)
            openFolder();
    });
}

void LogFileSharing::open(const QString& path)
{
    if (services_.openUrl)
        services_.openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

QByteArray LogFileSharing::uriList(const QString& path)
{
    // The text/uri-list format ends each line with CRLF.
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "\r\n";
}

Result<void> LogFileSharing::saveCopy(const QString& path, const QString& destination)
{
    // Copying a file onto itself counts as done, without rewriting it.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(destination).absoluteFilePath())
        return {};
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return Error(ErrorKind::Io, source.errorString());
    const QByteArray bytes = source.readAll();
    QSaveFile target(destination); // a failed copy leaves what was there
    // commit comes last because it is what replaces the destination; any earlier failure returns
    // without it.
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit())
        return Error(ErrorKind::Io, target.errorString());
    return {};
}

} // namespace voltaro
