#pragma once

#include "platform/runtime/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace voltaro {

// What sharing a log file needs of the desktop; the composition of the screen gives the real ones.
struct LogSharingServices {
    // org.freedesktop.FileManager1.ShowItems; reports whether a file manager took it.
    std::function<void(const QList<QUrl>& items, std::function<void(bool shown)> done)> showItems;
    // Opens an address with its default application.
    std::function<void(const QUrl& url)> openUrl;
};

// Sharing one log file: the file itself, never a copy of its text.
class LogFileSharing {
public:
    explicit LogFileSharing(LogSharingServices services);
    LogSharingServices& services() { return services_; }

    // "Show in Files": the file selected in the file manager, else its folder opened.
    void showInFiles(const QString& path);
    // "Open": the file in its default application.
    void open(const QString& path);
    // "Copy": the clipboard's text/uri-list for the file.
    static QByteArray uriList(const QString& path);
    // "Save a Copy…": copies the file to `destination`, replacing what is there.
    static Result<void> saveCopy(const QString& path, const QString& destination);

private:
    LogSharingServices services_;
};

} // namespace voltaro
