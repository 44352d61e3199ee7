#include "platform/system/logind_inhibitor.h"

#include "platform/runtime/main_queue.h"
#include "platform/runtime/platform_log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace voltaro {

void LogindInhibitor::request(const QDBusConnection& bus, const QString& what, const QString& why, const QString& mode,
    QObject* context, Outcome done)
{
    if (!bus.isConnected()) {
        platformLog(PlatformLogLevel::Warning, QStringLiteral("logind"),
            QStringLiteral("No system bus: cannot take the %1 inhibitor").arg(what));
        // Answered on a later turn, as a reply from the bus would be.
        MainQueue::post([guard = QPointer<QObject>(context), hadContext = context != nullptr, done]() {
            if (!hadContext || guard)
                done(std::nullopt);
        });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Voltaro") << why << mode;
    QDBusConnection connection = bus;
    // A child of the context: gone with it, and its reply with it.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [what, done = std::move(done)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
            if (reply.isError() || !reply.value().isValid()) {
                platformLog(PlatformLogLevel::Warning, QStringLiteral("logind"),
                    QStringLiteral("The %1 inhibitor was refused: %2").arg(what, reply.error().message()));
                done(std::nullopt);
                return;
            }
            // The descriptor object closes its copy when it goes; keep our own.
            const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                platformLog(PlatformLogLevel::Warning, QStringLiteral("logind"),
                    QStringLiteral("The %1 inhibitor could not be kept").arg(what));
                done(std::nullopt);
                return;
            }
            done(LogindInhibitor(fd));
        });
}

LogindInhibitor::LogindInhibitor(LogindInhibitor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

LogindInhibitor& LogindInhibitor::operator=(LogindInhibitor&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LogindInhibitor::~LogindInhibitor()
{
    release();
}

void LogindInhibitor::release()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

} // namespace voltaro
