#pragma once

#include "platform/system/background_task_scheduler.h"

#include <memory>
#include <mutex>

namespace voltaro {

// Completes a background task at most once, whoever asks first (its launch handler or its
// expiration handler, from any thread); never keeps the task alive.
class BGTaskCompletionGuard {
public:
    explicit BGTaskCompletionGuard(const std::shared_ptr<BackgroundTask>& task)
        : task_(task)
    {
    }

    void complete(bool success)
    {
        std::lock_guard lock(mutex_);
        if (completed_)
            return;
        auto task = task_.lock();
        if (!task)
            return;
        completed_ = true;
        task->setTaskCompleted(success);
    }

private:
    std::mutex mutex_;
    bool completed_ = false;
    std::weak_ptr<BackgroundTask> task_;
};

} // namespace voltaro
