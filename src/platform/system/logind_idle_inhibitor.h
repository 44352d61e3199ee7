#pragma once

#include "platform/system/idle_inhibitor.h"

#include <QDBusConnection>

namespace voltaro {

// An activity is a logind "idle" inhibitor lock in block mode, released when the token goes.
class LogindIdleInhibitor : public IdleInhibitor {
public:
    explicit LogindIdleInhibitor(QDBusConnection bus = QDBusConnection::systemBus())
        : bus_(std::move(bus))
    {
    }
    std::unique_ptr<ActivityToken> beginActivity(const QString& reason, Outcome outcome = {}) override;

private:
    QDBusConnection bus_;
};

} // namespace voltaro
