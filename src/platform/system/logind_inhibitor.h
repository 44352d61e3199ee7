#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace voltaro {

// One inhibitor lock of the login manager, held while this object lives (the lock is the file
// descriptor logind hands out; closing it releases the lock).
class LogindInhibitor {
public:
    // Asks logind on `bus` for a lock of `what` ("sleep", "idle", ...) in `mode` ("delay" or
    // "block"). Returns none, after logging why, when logind refuses or is not there.
    static std::optional<LogindInhibitor> take(
        const QDBusConnection& bus, const QString& what, const QString& why, const QString& mode);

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
