#pragma once

#include "platform/system/idle_inhibitor.h"

#include <QDBusConnection>

namespace voltaro {

// An activity is a logind inhibitor lock in block mode ("idle" unless another kind is given, such
// as "sleep"), released when the token goes.
class LogindIdleInhibitor : public IdleInhibitor {
public:
    explicit LogindIdleInhibitor(
        QDBusConnection bus = QDBusConnection::systemBus(), QString what = QStringLiteral("idle"))
        : bus_(std::move(bus))
        , what_(std::move(what))
    {
    }
    std::unique_ptr<ActivityToken> beginActivity(const QString& reason, Outcome outcome = {}) override;

private:
    QDBusConnection bus_;
    QString what_;
};

} // namespace voltaro
