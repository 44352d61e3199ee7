/*
 * Turns the keychain library's asynchronous jobs into results. Every operation goes through
 * startJob, which queues the job onto the worker thread; run() blocks its caller until the outcome
 * or the time limit, while later() returns at once and lets the outcome race a timer on the main
 * queue. readResult and changeResult then give the outcome its meaning. The callbacks handed
 * between threads hold shared state or copies, not a pointer to the store, so they do not depend
 * on its lifetime.
 */
#include "platform/storage/keychain_secret_store.h"

#include "platform/runtime/main_queue.h"
#include "platform/runtime/runtime.h"

#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace voltaro {

namespace {

bool lockedNow(const KeychainSecretStore::LockCheck& isLocked)
{
    // A missing callback and an unknown lock state both count as not locked, so the caller goes on
    // to judge the outcome by its own error code.
    return isLocked && isLocked().value_or(false);
}

Error lockedError(const KeychainSecretStore::JobOutcome& outcome)
{
    return Error(ErrorKind::Locked, QStringLiteral("the keyring is locked"), outcome.error);
}

Error failure(const KeychainSecretStore::JobOutcome& outcome)
{
    switch (static_cast<QKeychain::Error>(outcome.error)) {
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return Error(ErrorKind::Locked, outcome.text, outcome.error);
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return Error(ErrorKind::Unavailable, outcome.text, outcome.error);
    // Codes not named above end here, EntryNotFound from a write among them.
    default:
        return Error(ErrorKind::Failed, outcome.text, outcome.error);
    }
}

} // namespace

// The thread the keychain jobs live on, with its own event loop (and GLib context, which the
// Secret Service library answers on).
struct KeychainSecretStore::Worker {
    QThread thread;
    QObject context;

    Worker()
    {
        thread.setObjectName(QStringLiteral("keychain"));
        context.moveToThread(&thread);
        thread.start();
    }
    ~Worker()
    {
        // quit() takes effect only once the running handler returns, and wait() holds the
        // destructor until then, so neither member is destroyed while the thread still runs.
        thread.quit();
        thread.wait();
    }
};

KeychainSecretStore::KeychainSecretStore(SecretServiceProbe probe, double waitSeconds)
    : worker_(std::make_unique<Worker>())
    , probe_(std::move(probe))
    , waitSeconds_(waitSeconds)
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

Result<std::optional<QByteArray>> KeychainSecretStore::readResult(const JobOutcome& outcome, const LockCheck& isLocked)
{
    if (outcome.error == QKeychain::NoError)
        return std::optional<QByteArray>(outcome.data);
    if (lockedNow(isLocked))
        return lockedError(outcome);
    if (outcome.error == QKeychain::EntryNotFound)
        return std::optional<QByteArray>();
    return failure(outcome);
}

Result<void> KeychainSecretStore::changeResult(const JobOutcome& outcome, bool removing, const LockCheck& isLocked)
{
    if (outcome.error == QKeychain::NoError)
        return {};
    if (lockedNow(isLocked))
        return lockedError(outcome);
    // A missing entry is a success only for a removal, whose goal is already met; for a write the
    // same code falls through to failure().
    if (removing && outcome.error == QKeychain::EntryNotFound)
        return {};
    return failure(outcome);
}

Error KeychainSecretStore::noAnswer() const
{
    return Error(ErrorKind::Unavailable, QStringLiteral("the keyring did not answer within %1 s").arg(waitSeconds_));
}

void KeychainSecretStore::startJob(
    Operation operation, const QString& key, const QByteArray& secret, std::function<void(JobOutcome)> finished)
{
    // Queued rather than called, so the job is created and started on the worker thread. The key
    // and secret are captured by value because the caller may have returned by then.
    QMetaObject::invokeMethod(
        &worker_->context,
        [operation, key, secret, finished = std::move(finished)] {
            const QString service = QString::fromLatin1(kService);
            QKeychain::Job* job = nullptr;
            if (operation == Operation::Read) {
                job = new QKeychain::ReadPasswordJob(service);
            } else if (operation == Operation::Write) {
                auto* writeJob = new QKeychain::WritePasswordJob(service);
                writeJob->setBinaryData(secret);
                job = writeJob;
            } else {
                job = new QKeychain::DeletePasswordJob(service);
            }
            // The job deletes itself after finishing, so its data has to be copied out inside the
            // handler below.
            job->setAutoDelete(true);
            job->setInsecureFallback(false); // our own fallback is the 0600 file, chosen up front
            job->setKey(key);
            QObject::connect(job, &QKeychain::Job::finished, [finished](QKeychain::Job* done) {
                JobOutcome outcome {done->error(), done->errorString(), {}};
                // Only a read carries data; for a write or a removal the cast gives null and the
                // data stays empty.
                if (auto* readJob = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                    outcome.data = readJob->binaryData();
                finished(std::move(outcome));
            });
            job->start();
        },
        Qt::QueuedConnection);
}

std::optional<KeychainSecretStore::JobOutcome> KeychainSecretStore::run(
    Operation operation, const QString& key, const QByteArray& secret)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<JobOutcome> outcome;
    };
    // Owned by both this call and the callback: after a timeout this call returns, and a late
    // outcome is still stored in live memory, then dropped.
    auto shared = std::make_shared<Shared>();
    startJob(operation, key, secret, [shared](JobOutcome outcome) {
        std::lock_guard lock(shared->mutex);
        shared->outcome = std::move(outcome);
        shared->changed.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    // The predicate covers an outcome that arrives before the wait begins, and spurious wake-ups.
    // If the time runs out first, the outcome is empty and callers return noAnswer(). Called on
    // the worker thread, this would block the loop that has to deliver the answer.
    shared->changed.wait_for(
        lock, std::chrono::duration<double>(waitSeconds_), [&] { return shared->outcome.has_value(); });
    return shared->outcome;
}

Result<std::optional<QByteArray>> KeychainSecretStore::read(const QString& key)
{
    const auto outcome = run(Operation::Read, key);
    if (!outcome)
        return noAnswer();
    // The lock check runs on the calling thread after the wait and adds to it: up to two D-Bus
    // calls of 5 s each, so about 70 s in all with the default 60.
    return readResult(*outcome, [this] { return probe_.defaultCollectionLocked(); });
}

template <class T>
void KeychainSecretStore::later(Operation operation, const QString& key, const QByteArray& secret,
    std::function<Result<T>(const JobOutcome&, const LockCheck&)> meaning, std::function<void(Result<T>)> done)
{
    // Whichever comes first, the answer or the end of the wait, is the one handed on; both arrive
    // on the main queue, so the flag needs no lock.
    auto handler = std::make_shared<std::function<void(Result<T>)>>(std::move(done));
    // Shared so that the answer's callback can cancel the timer. The timer ends only the wait, not
    // the job: a write reported as unanswered may still reach the keyring.
    auto timeout = std::make_shared<WorkItem>();
    *timeout = MainQueue::after(waitSeconds_, [handler, error = noAnswer()] {
        if (auto call = std::exchange(*handler, nullptr))
            call(error);
    });
    // The runtime is taken here, on the main thread; its post is safe from the keychain thread.
    Runtime* runtime = &Runtime::current();
    startJob(operation, key, secret,
        [runtime, handler, timeout, probe = probe_, meaning = std::move(meaning)](JobOutcome outcome) {
            // What a failure means asks the Secret Service whether it is locked: D-Bus calls that
            // may take seconds, made here on the keychain's thread, never on the main one.
            auto result = meaning(outcome, [&probe] { return probe.defaultCollectionLocked(); });
            runtime->post([handler, timeout, result = std::move(result)] {
                timeout->cancel();
                // Emptying the handler before the call makes `done` run at most once; if the timer
                // fired first, this finds null and the late result is dropped.
                if (auto call = std::exchange(*handler, nullptr))
                    call(result);
            });
        });
}

void KeychainSecretStore::readLater(const QString& key, ReadHandler done)
{
    later<std::optional<QByteArray>>(Operation::Read, key, {}, &KeychainSecretStore::readResult, std::move(done));
}

void KeychainSecretStore::writeLater(const QString& key, const QByteArray& secret, ChangeHandler done)
{
    later<void>(
        Operation::Write, key, secret,
        [](const JobOutcome& outcome, const LockCheck& isLocked) { return changeResult(outcome, false, isLocked); },
        std::move(done));
}

void KeychainSecretStore::removeLater(const QString& key, ChangeHandler done)
{
    later<void>(
        Operation::Remove, key, {},
        [](const JobOutcome& outcome, const LockCheck& isLocked) { return changeResult(outcome, true, isLocked); },
        std::move(done));
}

Result<void> KeychainSecretStore::write(const QString& key, const QByteArray& secret)
{
    const auto outcome = run(Operation::Write, key, secret);
    if (!outcome)
        return noAnswer();
    return changeResult(*outcome, false, [this] { return probe_.defaultCollectionLocked(); });
}

Result<void> KeychainSecretStore::remove(const QString& key)
{
    const auto outcome = run(Operation::Remove, key);
    if (!outcome)
        return noAnswer();
    return changeResult(*outcome, true, [this] { return probe_.defaultCollectionLocked(); });
}

} // namespace voltaro
