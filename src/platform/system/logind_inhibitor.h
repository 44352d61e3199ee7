#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace voltaro {

// One inhibitor lock of the login manager, held while this object lives (the lock is the file
// descriptor logind hands out; closing it releases the lock).
class LogindInhibitor {
public:
    using Outcome = std::function<void(std::optional<LogindInhibitor>)>;

    // Asks logind on `bus` for a lock of `what` ("sleep", "idle", ...) in `mode` ("delay" or
    // "block") without waiting for the answer: `done` runs later on the main thread with the lock,
    // or with none, after logging why, when logind refuses or is not there. With a `context`,
    // `done` never runs once the context is gone (an arriving lock is then closed).
    static void request(const QDBusConnection& bus, const QString& what, const QString& why, const QString& mode,
        QObject* context, Outcome done);

    LogindInhibitor(LogindInhibitor&& other) noexcept;
    LogindInhibitor& operator=(LogindInhibitor&& other) noexcept;
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;
    ~LogindInhibitor();

    void release();

private:
    explicit LogindInhibitor(int fd)
        : fd_(fd)
    {
    }
    int fd_ = -1;
};

inline const QString kLogindService = QStringLiteral("org.freedesktop.login1");
inline const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString kLogindManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace voltaro
