#pragma once

#include "platform/runtime/date.h"
#include "platform/runtime/timer.h"

#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace voltaro {

// The control engine's side of a quiet reconnection.
class SilentReconnectionDelegate {
public:
    virtual ~SilentReconnectionDelegate() = default;
    virtual bool controlEngineRunning() const = 0;
    virtual int currentSelectedDevice() const = 0;
    virtual void silentReconnectionSucceeded() = 0;
    virtual void silentReconnectionFailed() = 0;
};

// Gets a lost dongle back by its identifier, without scanning, within a bounded time: up to five
// connect attempts 10 s apart, capped at 30 s overall (or a custom cap), before the engine hands
// over to a full scan. One per control engine.
class SilentReconnectionManager : public std::enable_shared_from_this<SilentReconnectionManager> {
public:
    static inline const QString startedNotification = QStringLiteral("silentReconnectionStarted");
    static inline const QString stoppedNotification = QStringLiteral("silentReconnectionStopped");
    static constexpr int maxSilentReconnectAttempts = 5;
    static constexpr double silentReconnectInterval = 10.0;
    static constexpr double silentReconnectWaitInterval = 5.0;
    static constexpr double defaultMaxDuration = 30.0;

    explicit SilentReconnectionManager(std::weak_ptr<SilentReconnectionDelegate> delegate)
        : delegate(std::move(delegate))
    {
    }
    ~SilentReconnectionManager();

    std::weak_ptr<SilentReconnectionDelegate> delegate;
    std::shared_ptr<Timer> silentReconnectTimer;
    int silentReconnectAttempts = 0;
    bool isSilentReconnecting = false;
    std::optional<Date> silentReconnectionStartTime;
    double maxSilentReconnectionDuration = defaultMaxDuration;

    void startSilentReconnection(std::optional<double> customTimeout = std::nullopt);
    void stopSilentReconnection();
    void attemptSilentReconnection(const QUuid& targetUUID);
    void scheduleSilentReconnectionCheck(const QUuid& targetUUID);
    void handleSilentReconnectionSuccess();
    void handleSilentReconnectionFailure(const QUuid& targetUUID);

private:
    // The overall cap; true when it ended the run (stopped and the delegate told).
    bool timedOut();
    void runCheck(const QUuid& targetUUID);
    void fail();
    static bool isIntentionalOrForgotten(const QUuid& targetUUID);
};

} // namespace voltaro
