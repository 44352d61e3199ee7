#pragma once

#include <functional>
#include <memory>

namespace voltaro {

// Handle of work scheduled with MainQueue::after. Copies share the same work; cancel() guarantees
// that the body never runs, even when it is already due in the current turn.
class WorkItem {
public:
    WorkItem() = default;

    void cancel();
    bool isCancelled() const;
    // True while the work is scheduled and has neither run nor been cancelled.
    bool isPending() const;

private:
    friend class MainQueue;
    struct State;
    explicit WorkItem(std::shared_ptr<State> state)
        : state_(std::move(state))
    {
    }
    std::shared_ptr<State> state_;
};

class MainQueue {
public:
    // Runs `fn` on a later turn of the main loop, after everything posted before it.
    static void post(std::function<void()> fn);
    // Runs `fn` once `seconds` have passed (negative counts as zero).
    static WorkItem after(double seconds, std::function<void()> fn);
};

} // namespace voltaro
