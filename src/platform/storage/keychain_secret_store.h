#pragma once

#include "platform/storage/secret_service_probe.h"
#include "platform/storage/secret_store.h"

#include <functional>
#include <memory>

namespace voltaro {

// Secrets in the desktop keyring through QtKeychain (the Secret Service). The keychain library is
// asynchronous and may show an unlock prompt; its jobs run on a thread of their own, so the main
// thread never runs a nested event loop. The "later" operations hand the answer back on the main
// queue and never wait; the others wait for theirs, bounded. A locked keyring (a dismissed unlock
// prompt included) fails with ErrorKind::Locked, never reads as absent. Make one per process: the
// keychain library's job queue stays on the thread of the first one.
class KeychainSecretStore final : public SecretStore {
public:
    static constexpr const char* kService = "com.voltaro.app";

    explicit KeychainSecretStore(SecretServiceProbe probe = SecretServiceProbe(), double waitSeconds = 60);
    ~KeychainSecretStore() override;
    KeychainSecretStore(const KeychainSecretStore&) = delete;
    KeychainSecretStore& operator=(const KeychainSecretStore&) = delete;

    Result<std::optional<QByteArray>> read(const QString& key) override;
    // No answer within the wait reads as ErrorKind::Unavailable. What a failure means is found out
    // on the keychain's thread: the main thread never waits.
    void readLater(const QString& key, ReadHandler done) override;
    void writeLater(const QString& key, const QByteArray& secret, ChangeHandler done) override;
    void removeLater(const QString& key, ChangeHandler done) override;
    Result<void> write(const QString& key, const QByteArray& secret) override;
    Result<void> remove(const QString& key) override;

    // A finished keychain job: its QKeychain::Error, error text and data.
    struct JobOutcome {
        int error = 0;
        QString text;
        QByteArray data;
    };
    using LockCheck = std::function<std::optional<bool>()>;
    // What an outcome means. The keychain library reports a read from a locked keyring whose
    // prompt was dismissed as "entry not found", so anything but success asks `isLocked` first.
    static Result<std::optional<QByteArray>> readResult(const JobOutcome& outcome, const LockCheck& isLocked);
    static Result<void> changeResult(const JobOutcome& outcome, bool removing, const LockCheck& isLocked);

private:
    enum class Operation { Read, Write, Remove };
    // Starts a job on the keychain thread; `finished` runs there.
    void startJob(
        Operation operation, const QString& key, const QByteArray& secret, std::function<void(JobOutcome)> finished);
    std::optional<JobOutcome> run(Operation operation, const QString& key, const QByteArray& secret = {});
    // Runs a job without waiting; `done` gets what `meaning` makes of its outcome, on the main queue.
    template <class T>
    void later(Operation operation, const QString& key, const QByteArray& secret,
        std::function<Result<T>(const JobOutcome&, const LockCheck&)> meaning, std::function<void(Result<T>)> done);
    Error noAnswer() const;

    struct Worker;
    std::unique_ptr<Worker> worker_;
    SecretServiceProbe probe_;
    double waitSeconds_;
};

} // namespace voltaro
