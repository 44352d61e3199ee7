#pragma once

#include <QString>
#include <functional>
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
    // Whether the system holds the activity (false: refused, and the refusal was logged).
    using Outcome = std::function<void(bool held)>;

    virtual ~IdleInhibitor() = default;
    // Never null, and never waits for the system: `outcome` runs once, on a later turn of the main
    // thread, when the system has granted or refused the activity; never after the token is gone.
    virtual std::unique_ptr<ActivityToken> beginActivity(const QString& reason, Outcome outcome = {}) = 0;

    // The instance of the current AppContext; a LogindIdleInhibitor unless one was installed.
    static IdleInhibitor& shared();
};

} // namespace voltaro
