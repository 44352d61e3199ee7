#pragma once

#include "platform/runtime/main_queue.h"

#include <functional>

namespace voltaro {

// What the main window does when it becomes active, comes back from being minimised or hidden
// (the foreground), or goes away (the background).
class SceneLifecycle {
public:
    struct Hooks {
        // Looks for a dongle left in firmware-update mode (at most once a minute), while none is
        // connected.
        std::function<void()> lookForInterruptedUpdate;
        // Submits the background checks; false when nothing can take them.
        std::function<bool()> submitBackgroundTasks;
    };
    explicit SceneLifecycle(Hooks hooks = {});
    ~SceneLifecycle();

    void didBecomeActive();
    void willResignActive();
    void willEnterForeground();
    void didEnterBackground();

    bool hasActivated() const { return hasActivatedDesktopScene_; }

private:
    Hooks hooks_;
    bool hasActivatedDesktopScene_ = false;
    WorkItem autoSwitch_;
    WorkItem batteryCheck_;
};

} // namespace voltaro
