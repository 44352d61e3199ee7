#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/runtime/result.h"

#include <QString>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace voltaro {

template <class T> class Task;
template <class T> class Completion;

namespace detail {

// Cancellation shared by a task and the tasks it awaits. Cancelling ends every wait registered
// now, and every wait begun later ends at once: a cancellation never waits for the next wait.
class CancelScope {
public:
    using WaiterId = std::uint64_t;

    bool isCancelled() const { return cancelled_; }
    void cancel();
    WaiterId addWaiter(std::function<void()> interrupt);
    void removeWaiter(WaiterId id) { waiters_.erase(id); }

private:
    bool cancelled_ = false;
    WaiterId nextId_ = 1;
    std::map<WaiterId, std::function<void()>> waiters_;
};

class PromiseBase {
public:
    PromiseBase() = default;
    PromiseBase(const PromiseBase&) = delete;
    PromiseBase& operator=(const PromiseBase&) = delete;
    ~PromiseBase() { *alive = false; }

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept
        {
            PromiseBase& promise = handle.promise();
            if (promise.continuation)
                return promise.continuation; // the awaiting task goes on at once
            // Whoever started the task hears of its end; the callback may destroy this frame, so
            // nothing touches it afterwards.
            if (auto finished = std::move(promise.onFinished))
                finished();
            return std::noop_coroutine();
        }
        void await_resume() noexcept { }
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    std::shared_ptr<CancelScope> scope = std::make_shared<CancelScope>();
    std::coroutine_handle<> continuation;
    std::function<void()> onFinished;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

inline Error errorFromException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return Error(ErrorKind::Failed, QStringLiteral("exception: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        return Error(ErrorKind::Failed, QStringLiteral("unknown exception"));
    }
}

template <class T> class Promise : public PromiseBase {
public:
    Task<T> get_return_object() noexcept;
    void return_value(Result<T> result) { result_.emplace(std::move(result)); }
    void unhandled_exception() { result_.emplace(errorFromException()); }

    Result<T> takeResult()
    {
        if (!result_) // only a Task<void> body can flow off its end without co_return
            return Error(ErrorKind::Failed, QStringLiteral("task ended without co_return"));
        Result<T> result = std::move(*result_);
        result_.reset();
        return result;
    }

private:
    std::optional<Result<T>> result_;
};

// One wait of a task on an outside operation, completed through a Completion.
template <class T> struct WaitState : std::enable_shared_from_this<WaitState<T>> {
    std::coroutine_handle<> handle;
    std::shared_ptr<CancelScope> scope;
    CancelScope::WaiterId waiterId = 0;
    std::optional<Result<T>> result;
    std::function<void()> stop; // ends the outside operation early
    bool alive = true; // the waiting frame still exists

    // Records the first outcome and resumes the task on a later turn of the main queue, so the
    // task never runs inside the caller's stack (a Published setter, a network signal).
    void finish(Result<T> outcome)
    {
        if (result || !alive)
            return;
        result.emplace(std::move(outcome));
        if (scope)
            scope->removeWaiter(waiterId);
        auto dropped = std::move(stop); // released here, outside the frame
        stop = nullptr;
        MainQueue::post([self = this->shared_from_this()] {
            if (self->alive)
                self->handle.resume();
        });
    }
};

template <class T> using WaitBegin = std::function<std::function<void()>(Completion<T>)>;

template <class T> class WaitAwaiter {
public:
    explicit WaitAwaiter(WaitBegin<T> begin)
        : begin_(std::move(begin))
    {
    }
    WaitAwaiter(WaitAwaiter&&) noexcept = default;
    WaitAwaiter(const WaitAwaiter&) = delete;
    WaitAwaiter& operator=(const WaitAwaiter&) = delete;
    WaitAwaiter& operator=(WaitAwaiter&&) = delete;
    ~WaitAwaiter()
    {
        if (!state_)
            return;
        state_->alive = false;
        if (state_->result)
            return;
        // The task was destroyed mid-wait: the operation must not outlive it.
        if (state_->scope)
            state_->scope->removeWaiter(state_->waiterId);
        if (auto stop = std::move(state_->stop))
            stop();
    }

    bool await_ready() const noexcept { return false; }

    template <class P> bool await_suspend(std::coroutine_handle<P> handle)
    {
        state_ = std::make_shared<WaitState<T>>();
        state_->handle = handle;
        const std::shared_ptr<CancelScope>& scope = handle.promise().scope;
        if (scope->isCancelled()) {
            state_->result.emplace(Error::cancelled());
            return false;
        }
        state_->scope = scope;
        state_->waiterId = scope->addWaiter([weak = std::weak_ptr<WaitState<T>>(state_)] {
            if (auto state = weak.lock()) {
                auto stop = std::move(state->stop);
                state->stop = nullptr;
                state->finish(Error::cancelled());
                if (stop)
                    stop();
            }
        });
        auto stop = begin_(Completion<T>(state_, scope));
        if (!state_->result)
            state_->stop = std::move(stop);
        return true;
    }

    Result<T> await_resume() { return std::move(*state_->result); }

private:
    WaitBegin<T> begin_;
    std::shared_ptr<WaitState<T>> state_;
};

} // namespace detail

// Ends a wait begun with suspendUntil. Copies share the wait; only the first call counts, and
// calls after the task was cancelled or destroyed do nothing.
template <class T> class Completion {
public:
    void operator()(Result<T> result) const
    {
        if (auto state = state_.lock())
            state->finish(std::move(result));
    }
    bool isPending() const
    {
        auto state = state_.lock();
        return state && state->alive && !state->result;
    }
    // The waiting task's cancellation, for tasks started on its behalf (see Task::startChild).
    const std::shared_ptr<detail::CancelScope>& scope() const { return scope_; }

private:
    template <class> friend class detail::WaitAwaiter;
    Completion(const std::shared_ptr<detail::WaitState<T>>& state, std::shared_ptr<detail::CancelScope> scope)
        : state_(state)
        , scope_(std::move(scope))
    {
    }
    std::weak_ptr<detail::WaitState<T>> state_;
    std::shared_ptr<detail::CancelScope> scope_;
};

// Suspends the awaiting task until an outside operation completes. `begin` starts the operation
// with a Completion and returns what stops it early; that is called when the task is cancelled
// or destroyed during the wait, never after the Completion was called. A cancelled task does not
// begin the operation; the wait ends with ErrorKind::Cancelled.
template <class T> detail::WaitAwaiter<T> suspendUntil(detail::WaitBegin<T> begin)
{
    return detail::WaitAwaiter<T>(std::move(begin));
}

// A coroutine on the main queue whose outcome is a Result<T>: its body `co_return`s a T or an
// Error (a Task<void> body ends with `co_return {};`). Lazy: it runs when awaited or started.
//
// The Task owns the coroutine frame: destroying it destroys the frame exactly once, also while the
// task is suspended, and stops what the task was waiting for. Awaiting a task (`co_await task()`)
// runs it as part of the awaiting task and shares its cancellation. Every resumption after a wait
// happens on a later turn of the main queue.
template <class T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr))
        , started_(other.started_)
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
            started_ = other.started_;
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    // Runs the task on its own from the next turn of the main queue. `onDone` receives the
    // outcome when it finishes (not when the Task is destroyed first) and may destroy this Task.
    void start(std::function<void(Result<T>)> onDone = {})
    {
        if (!handle_ || started_)
            return;
        started_ = true;
        handle_.promise().onFinished = finisher(std::move(onDone));
        MainQueue::post([handle = handle_, alive = handle_.promise().alive] {
            if (*alive)
                handle.resume();
        });
    }

    // Runs the task now, until its first wait, under `scope` (the cancellation of the task it
    // works for): combinators that run several tasks at once use it.
    void startChild(std::shared_ptr<detail::CancelScope> scope, std::function<void(Result<T>)> onDone)
    {
        if (!handle_ || started_)
            return;
        started_ = true;
        handle_.promise().scope = std::move(scope);
        handle_.promise().onFinished = finisher(std::move(onDone));
        handle_.resume();
    }

    // Asks the task to stop: its current wait, and any wait it begins later, ends with
    // ErrorKind::Cancelled. The task decides what to do with that; its frame lives on until the
    // Task is destroyed.
    void cancel()
    {
        if (handle_)
            handle_.promise().scope->cancel();
    }
    bool isCancelled() const { return handle_ && handle_.promise().scope->isCancelled(); }
    bool isStarted() const { return started_; }
    bool isDone() const { return handle_ && handle_.done(); }
    bool isValid() const { return static_cast<bool>(handle_); }

    // Destroys the frame now (see the class comment).
    void reset()
    {
        if (auto handle = std::exchange(handle_, nullptr))
            handle.destroy();
    }

    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child; }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept
        {
            child.promise().scope = parent.promise().scope;
            child.promise().continuation = parent;
            return child;
        }
        Result<T> await_resume()
        {
            if (!child)
                return Error(ErrorKind::Failed, QStringLiteral("awaited an empty or started task"));
            return child.promise().takeResult();
        }
    };
    Awaiter operator co_await() && noexcept
    {
        if (started_)
            return Awaiter {nullptr};
        started_ = true;
        return Awaiter {handle_};
    }

private:
    friend class detail::Promise<T>;
    explicit Task(Handle handle)
        : handle_(handle)
    {
    }

    std::function<void()> finisher(std::function<void(Result<T>)> onDone)
    {
        return [handle = handle_, onDone = std::move(onDone)]() mutable {
            Result<T> result = handle.promise().takeResult();
            if (onDone)
                onDone(std::move(result)); // may destroy the frame: the last thing done here
        };
    }

    Handle handle_;
    bool started_ = false;
};

template <class T> Task<T> detail::Promise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

} // namespace voltaro
