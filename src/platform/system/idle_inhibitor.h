#pragma once

#include <QString>
#include <memory>

namespace voltaro {

// Held while an activity runs; ends it when destroyed.
class ActivityToken {
public:
    virtual ~ActivityToken() = default;
};

// Keeps the system from idling (and the process from being throttled) while an activity runs.
class IdleInhibitor {
public:
    virtual ~IdleInhibitor() = default;
    // Never null: where the system refuses, the token holds nothing and the refusal is logged.
    virtual std::unique_ptr<ActivityToken> beginActivity(const QString& reason) = 0;

    // The instance of the current AppContext; a LogindIdleInhibitor unless one was installed.
    static IdleInhibitor& shared();
};

} // namespace voltaro
