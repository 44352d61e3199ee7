#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/task.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// Waits for the first of a set of notifications on the shared notification centre: a success name
// completes the wait, a failure name fails it with the given error. Observers are registered at
// creation, so a notification posted before wait() begins is kept; the first outcome is final and
// removes every observer. Releasing the waiter removes them too.
class OneShotNotificationWaiter : public std::enable_shared_from_this<OneShotNotificationWaiter> {
public:
    static std::shared_ptr<OneShotNotificationWaiter> create(
        const QStringList& successNames, const QStringList& failureNames, Error failureError);
    ~OneShotNotificationWaiter() { removeObservers(); }
    OneShotNotificationWaiter(const OneShotNotificationWaiter&) = delete;
    OneShotNotificationWaiter& operator=(const OneShotNotificationWaiter&) = delete;

    // Completes on success, fails with the failure error, or with ErrorKind::Cancelled when the
    // awaiting task is cancelled (which also decides the waiter). Await it once.
    Task<void> wait();

    bool isDecided() const { return outcome_.has_value(); }
    std::size_t observerCount() const { return tokens_.size(); }

private:
    explicit OneShotNotificationWaiter(Error failureError)
        : failureError_(std::move(failureError))
    {
    }
    void resolve(Result<void> outcome);
    void install(Completion<void> continuation);
    void cancel() { resolve(Error::cancelled()); }
    void removeObservers();

    Error failureError_;
    std::optional<Completion<void>> continuation_;
    std::optional<Result<void>> outcome_;
    std::vector<ObserverToken> tokens_;
};

} // namespace voltaro
