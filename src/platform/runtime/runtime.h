#pragma once

#include "platform/runtime/date.h"

#include <cstdint>
#include <functional>

namespace voltaro {

// The event loop and clocks behind Clock, MainQueue and Timer. Production runs on the Qt event
// loop (QtRuntime); tests install a VirtualRuntime whose time only moves when told.
class Runtime {
public:
    using Task = std::function<void()>;
    using TaskId = std::uint64_t;

    virtual ~Runtime() = default;

    virtual Date now() const = 0;
    // Seconds of a monotonic clock that does not count system suspend.
    virtual double uptime() const = 0;
    // Seconds of a monotonic clock that also counts system suspend (CLOCK_BOOTTIME).
    virtual double boottime() const = 0;
    // Runs `task` on a later turn of the main loop; posts run in the order they were made.
    virtual void post(Task task) = 0;
    // Runs `task` once `delaySeconds` have passed on the uptime clock.
    virtual TaskId schedule(double delaySeconds, Task task) = 0;
    virtual void cancel(TaskId id) = 0;
    // Drops every task still waiting, destroying what they hold while the rest of the process is
    // still up; the process calls it on its way out, before static objects go.
    virtual void discardPending() { }
    // Whether work is due now: the event loop then runs it at once rather than waiting.
    virtual bool hasWorkDue() const { return false; }
    // Whether time runs faster than real time (a simulation, a test). Nothing is then lost to a
    // power cut that matters, so writes need not wait for the disk.
    virtual bool fasterThanRealTime() const { return false; }

    // The runtime the process uses; a QtRuntime is created on first use when none is installed.
    static Runtime& current();
    // Makes `runtime` current (nullptr restores the default); returns the previous one.
    static Runtime* install(Runtime* runtime);
    // `fasterThanRealTime()` of the runtime installed last; readable from any thread.
    static bool currentIsFasterThanRealTime();
};

} // namespace voltaro
