#pragma once

#include "platform/runtime/date.h"
#include "platform/runtime/main_queue.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

enum class BackgroundTaskKind { processing, appRefresh };

// One launch of a registered background task. Its handler marks it completed; an expiration
// handler, when set, runs if the scheduler has to take the time back first.
class BackgroundTask {
public:
    BackgroundTask(QString identifier, BackgroundTaskKind kind);
    virtual ~BackgroundTask() = default;

    const QString& identifier() const { return identifier_; }
    BackgroundTaskKind kind() const { return kind_; }
    void setExpirationHandler(std::function<void()> handler) { expirationHandler_ = std::move(handler); }
    // Marks the task completed; only the first call counts.
    void setTaskCompleted(bool success);
    // The outcome: none until completed.
    std::optional<bool> completion() const { return completion_; }
    int completionCalls() const { return completionCalls_; }
    void expire();

private:
    QString identifier_;
    BackgroundTaskKind kind_;
    std::function<void()> expirationHandler_;
    std::optional<bool> completion_;
    int completionCalls_ = 0;
};

struct BackgroundTaskRequest {
    QString identifier;
    BackgroundTaskKind kind = BackgroundTaskKind::processing;
    std::optional<Date> earliestBeginDate; // none: as soon as possible
};

// Registration of launch handlers by identifier and requests to run them later; the launch
// handlers run on the main queue.
class BackgroundTaskScheduler {
public:
    using LaunchHandler = std::function<void(std::shared_ptr<BackgroundTask>)>;

    virtual ~BackgroundTaskScheduler() = default;
    // False when the identifier is already registered (the first handler stays).
    virtual bool registerForTask(const QString& identifier, LaunchHandler handler) = 0;
    // Replaces an earlier request of the same identifier; false when it is not registered.
    virtual bool submit(const BackgroundTaskRequest& request) = 0;
    virtual void cancel(const QString& identifier) = 0;

    // The instance of the current AppContext; an InProcessBackgroundTaskScheduler unless one was
    // installed.
    static BackgroundTaskScheduler& shared();
};

// Runs each request's handler in this process at its earliest begin date, on the runtime's timers
// (so in virtual time in tests). A request whose date lies behind a suspend runs on the first turn
// after the wake.
class InProcessBackgroundTaskScheduler : public BackgroundTaskScheduler {
public:
    InProcessBackgroundTaskScheduler() = default;
    ~InProcessBackgroundTaskScheduler() override;
    InProcessBackgroundTaskScheduler(const InProcessBackgroundTaskScheduler&) = delete;
    InProcessBackgroundTaskScheduler& operator=(const InProcessBackgroundTaskScheduler&) = delete;

    bool registerForTask(const QString& identifier, LaunchHandler handler) override;
    bool submit(const BackgroundTaskRequest& request) override;
    void cancel(const QString& identifier) override;

    bool isRegistered(const QString& identifier) const { return handlers_.count(identifier) != 0; }
    std::vector<QString> registeredIdentifiers() const { return order_; }
    bool hasPendingRequest(const QString& identifier) const;
    // Runs the registered handler at once with a task of the given kind, as a launch would.
    std::shared_ptr<BackgroundTask> launch(const QString& identifier, BackgroundTaskKind kind);

private:
    void arm(const BackgroundTaskRequest& request, Date due);

    std::map<QString, LaunchHandler> handlers_;
    std::vector<QString> order_; // registration order
    std::map<QString, WorkItem> pending_;
};

} // namespace voltaro
