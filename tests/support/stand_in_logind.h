#pragma once

#include "platform/system/logind_inhibitor.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <atomic>
#include <mutex>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace voltaro::test {

// The Inhibit call of the login manager, served from the thread of the test's server connection.
// Each lock is a pipe: the client gets the write end, the stand-in keeps the read end and sees the
// lock released when the read end reports a hang-up. It can refuse, or hold its answers back (a
// login manager that is slow to answer) until releaseHeldAnswers().
class StandInLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
    Q_PROPERTY(qulonglong InhibitDelayMaxUSec READ inhibitDelayMaxUSec)
public:
    struct Lock {
        QString what;
        QString mode;
        int readEnd;
    };

    ~StandInLogind() override
    {
        for (const auto& lock : locks_)
            ::close(lock.readEnd);
    }

    std::size_t lockCount() const
    {
        std::lock_guard guard(mutex_);
        return locks_.size();
    }
    Lock lock(std::size_t index) const
    {
        std::lock_guard guard(mutex_);
        return locks_.at(index);
    }
    // The delay lock of sleep and shutdown, among the others a program takes (an idle lock).
    std::optional<std::size_t> sleepDelayLock() const
    {
        std::lock_guard guard(mutex_);
        for (std::size_t i = 0; i < locks_.size(); ++i)
            if (locks_[i].what == QStringLiteral("sleep:shutdown") && locks_[i].mode == QStringLiteral("delay"))
                return i;
        return std::nullopt;
    }
    bool released(std::size_t index) const
    {
        pollfd fd {lock(index).readEnd, POLLIN, 0};
        return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP);
    }
    std::size_t heldAnswers() const
    {
        std::lock_guard guard(mutex_);
        return held_.size();
    }
    void setRefuse(bool refuse)
    {
        std::lock_guard guard(mutex_);
        refuse_ = refuse;
    }
    // What logind would read from InhibitDelayMaxSec (5 s unless configured).
    qulonglong inhibitDelayMaxUSec() const { return inhibitDelay_.load(); }
    void setInhibitDelayMicroseconds(qulonglong microseconds) { inhibitDelay_ = microseconds; }
    void setHoldAnswers(bool hold)
    {
        std::lock_guard guard(mutex_);
        hold_ = hold;
    }
    // Answers the held calls now, each with a new lock.
    void releaseHeldAnswers(QDBusConnection& server)
    {
        std::vector<QDBusMessage> held;
        {
            std::lock_guard guard(mutex_);
            held.swap(held_);
        }
        for (const auto& call : held) {
            const auto args = call.arguments();
            server.send(
                call.createReply(QVariant::fromValue(newLock(args.value(0).toString(), args.value(3).toString()))));
        }
    }

public Q_SLOTS:
    // Not logind's: a round trip for the tests, answered after every call the client sent before it.
    void Ping() { }

    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode)
    {
        std::unique_lock guard(mutex_);
        if (refuse_) {
            guard.unlock();
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Inhibitor refused by policy"));
            return {};
        }
        if (hold_) {
            setDelayedReply(true);
            held_.push_back(message());
            return {};
        }
        guard.unlock();
        return newLock(what, mode);
    }

private:
    QDBusUnixFileDescriptor newLock(const QString& what, const QString& mode)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        {
            std::lock_guard guard(mutex_);
            locks_.push_back({what, mode, ends[0]});
        }
        QDBusUnixFileDescriptor handed(ends[1]); // keeps its own copy
        ::close(ends[1]);
        return handed;
    }

    mutable std::mutex mutex_;
    std::vector<Lock> locks_;
    std::vector<QDBusMessage> held_;
    bool refuse_ = false;
    bool hold_ = false;
    std::atomic<qulonglong> inhibitDelay_ {5000000};
};

} // namespace voltaro::test
