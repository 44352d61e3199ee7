#include "platform/system/logind_inhibitor.h"

#include "platform/runtime/platform_log.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace voltaro {

std::optional<LogindInhibitor> LogindInhibitor::take(
    const QDBusConnection& bus, const QString& what, const QString& why, const QString& mode)
{
    if (!bus.isConnected()) {
        platformLog(PlatformLogLevel::Warning, QStringLiteral("logind"),
            QStringLiteral("No system bus: cannot take the %1 inhibitor").arg(what));
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Voltaro") << why << mode;
    QDBusConnection connection = bus;
    const QDBusReply<QDBusUnixFileDescriptor> reply = connection.call(call, QDBus::Block, 2000);
    if (!reply.isValid() || !reply.value().isValid()) {
        platformLog(PlatformLogLevel::Warning, QStringLiteral("logind"),
            QStringLiteral("The %1 inhibitor was refused: %2").arg(what, reply.error().message()));
        return std::nullopt;
    }
    // The descriptor object closes its copy when it goes; keep our own.
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        platformLog(PlatformLogLevel::Warning, QStringLiteral("logind"),
            QStringLiteral("The %1 inhibitor could not be kept").arg(what));
        return std::nullopt;
    }
    return LogindInhibitor(fd);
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
