#pragma once

#include <QDBusConnection>
#include <QList>
#include <QUrl>
#include <functional>

namespace voltaro {

// The desktop's file manager over org.freedesktop.FileManager1: opens a window on the folder of
// each item with the item selected.
class FileManager {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

    explicit FileManager(QDBusConnection bus = QDBusConnection::sessionBus());
    // `done(true)` once the file manager took the call, `done(false)` when none answered (the
    // caller falls back to opening the folder). `done` runs on the main queue.
    void showItems(const QList<QUrl>& items, std::function<void(bool shown)> done);

private:
    QDBusConnection bus_;
};

} // namespace voltaro
