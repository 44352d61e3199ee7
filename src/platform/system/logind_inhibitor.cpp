#include "platform/system/logind_inhibitor.h"

#include "platform/runtime/main_queue.h"
#include "platform/runtime/platform_log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace voltaro {

namespace {

// Why each kind of lock cannot be taken, while that lasts: a lock is asked for on every charge
// decision, so the reason is said when it starts (or changes) and when a lock is taken again, not
// on every request.
struct OngoingProblems {
    std::mutex mutex;
    std::map<QString, QString> byKind;
};

OngoingProblems& ongoingProblems()
{
    static OngoingProblems instance;
    return instance;
}

void reportProblem(const QString& what, const QString& problem)
{
    auto& ongoing = ongoingProblems();
    {
        std::lock_guard lock(ongoing.mutex);
        auto [it, added] = ongoing.byKind.try_emplace(what, problem);
        if (!added && it->second == problem)
            return;
        it->second = problem;
    }
    platformLog(PlatformLogLevel::Warning, QStringLiteral("logind"), problem);
}

void reportTaken(const QString& what)
{
    auto& ongoing = ongoingProblems();
    {
        std::lock_guard lock(ongoing.mutex);
        if (ongoing.byKind.erase(what) == 0)
            return;
    }
    platformLog(
        PlatformLogLevel::Info, QStringLiteral("logind"), QStringLiteral("Took the %1 inhibitor again").arg(what));
}

} // namespace

void LogindInhibitor::request(const QDBusConnection& bus, const QString& what, const QString& why, const QString& mode,
    QObject* context, Outcome done)
{
    if (!bus.isConnected()) {
        reportProblem(what, QStringLiteral("No system bus: cannot take the %1 inhibitor").arg(what));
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
                reportProblem(
                    what, QStringLiteral("The %1 inhibitor was refused: %2").arg(what, reply.error().message()));
                done(std::nullopt);
                return;
            }
            // The descriptor object closes its copy when it goes; keep our own.
            const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                reportProblem(what, QStringLiteral("The %1 inhibitor could not be kept").arg(what));
                done(std::nullopt);
                return;
            }
            reportTaken(what);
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
