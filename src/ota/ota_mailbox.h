#pragma once

#include "ota/oad_error.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/task.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace voltaro {

// Events from a link's callbacks, waited for by the update procedure: first in, first out, one
// waiter at a time, a time-out on every wait, and a terminal closed state that carries an error.
// Everything runs on the main queue; a wait of a cancelled task ends with ErrorKind::Cancelled.
template <class T> class OtaMailbox : public std::enable_shared_from_this<OtaMailbox<T>> {
public:
    static std::shared_ptr<OtaMailbox> create() { return std::shared_ptr<OtaMailbox>(new OtaMailbox); }

    // Dropped once the mailbox is closed.
    void put(T item)
    {
        if (closedError_)
            return;
        if (waiter_) {
            auto waiter = std::move(*waiter_);
            waiter_.reset();
            waiter.timer.cancel();
            waiter.done(std::move(item));
            return;
        }
        items_.push_back(std::move(item));
    }

    // Queued items first; then the close error; otherwise waits for an item, the time-out
    // (OadError timeout "no event within N ms") or a close.
    Task<T> next(double timeout)
    {
        // Built apart from the co_await: GCC 12 mishandles non-trivial temporaries inside it.
        detail::WaitBegin<T> begin
            = [self = this->shared_from_this(), timeout](Completion<T> done) -> std::function<void()> {
            if (!self->items_.empty()) {
                T item = std::move(self->items_.front());
                self->items_.pop_front();
                done(std::move(item));
                return [] {};
            }
            if (self->closedError_) {
                done(self->closedError_->toError());
                return [] {};
            }
            const std::uint64_t id = ++self->nextId_;
            const double seconds = timeout > 0 ? timeout : 0;
            const auto ms = static_cast<std::int64_t>(seconds * 1000);
            std::weak_ptr<OtaMailbox> weak = self;
            WorkItem timer = MainQueue::after(seconds, [weak, id, ms] {
                if (auto mailbox = weak.lock())
                    mailbox->failWaiter(id,
                        OadError(OadError::Case::timeout, QStringLiteral("no event within %1 ms").arg(ms)).toError());
            });
            self->waiter_ = Waiter {id, done, timer};
            return [weak, id] { // cancelled: the waiter leaves without a result
                if (auto mailbox = weak.lock(); mailbox && mailbox->waiter_ && mailbox->waiter_->id == id) {
                    mailbox->waiter_->timer.cancel();
                    mailbox->waiter_.reset();
                }
            };
        };
        co_return co_await suspendUntil<T>(std::move(begin));
    }

    // Ends the present wait (only the one with `id`, when given) with `error`.
    void failWaiter(std::optional<std::uint64_t> id, const Error& error)
    {
        if (!waiter_ || (id && waiter_->id != *id))
            return;
        auto waiter = std::move(*waiter_);
        waiter_.reset();
        waiter.timer.cancel();
        waiter.done(error);
    }

    // The first close wins; queued items are still delivered.
    void close(const OadError& error)
    {
        if (!closedError_)
            closedError_ = error;
        failWaiter(std::nullopt, closedError_->toError());
    }

    bool isClosed() const { return closedError_.has_value(); }
    bool isEmpty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }

private:
    OtaMailbox() = default;

    struct Waiter {
        std::uint64_t id;
        Completion<T> done;
        WorkItem timer;
    };
    std::deque<T> items_;
    std::optional<OadError> closedError_;
    std::optional<Waiter> waiter_;
    std::uint64_t nextId_ = 0;
};

// A one-shot event (the link is gone) that any number of tasks wait for with a time-out.
class OtaLatch : public std::enable_shared_from_this<OtaLatch> {
public:
    static std::shared_ptr<OtaLatch> create() { return std::shared_ptr<OtaLatch>(new OtaLatch); }

    void fire();
    bool hasFired() const { return fired_; }
    // True when it fired (at once if it had), false after the time-out. A cancelled task gets false.
    Task<bool> wait(double timeout);

private:
    OtaLatch() = default;
    struct Waiter {
        Completion<bool> done;
        WorkItem timer;
    };
    bool fired_ = false;
    std::map<std::uint64_t, Waiter> waiters_;
    std::uint64_t nextId_ = 0;
};

} // namespace voltaro
