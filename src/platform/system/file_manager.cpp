/*
 * Asks the desktop's file manager over D-Bus to show the given items, without waiting for the
 * answer, and reports through the callback whether the call succeeded.
 */
#include "platform/system/file_manager.h"

#include "platform/runtime/main_queue.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace voltaro {

FileManager::FileManager(QDBusConnection bus)
    : bus_(std::move(bus))
{
}

void FileManager::showItems(const QList<QUrl>& items, std::function<void(bool shown)> done)
{
    QStringList uris;
    for (const QUrl& url : items)
        uris << url.toString(QUrl::FullyEncoded);
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ShowItems"));
    call << uris << QString(); // no start-up notification id
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000));
    // The watcher lives until the reply, an error or the 5000 ms timeout, then deletes itself. The
    // outcome is read first, and done, which may be empty, gets it through the main queue.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done = std::move(done)](auto* w) {
        const bool shown = !w->isError();
        w->deleteLater();
        if (done)
            MainQueue::post([done, shown] { done(shown); });
    });
}

} // namespace voltaro
