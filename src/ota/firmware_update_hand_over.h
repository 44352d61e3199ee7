#pragma once

#include "platform/runtime/task.h"
#include "platform/system/idle_inhibitor.h"

#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace voltaro {

// What the hand-over needs of the rest of the application: the connection orchestration, the
// application's own link and the system's sleep. The composition root wires it.
class UpdateHandOverServices {
public:
    virtual ~UpdateHandOverServices() = default;
    virtual void stopOrchestration() = 0;
    virtual void startOrchestration() = 0;
    virtual bool appLinkConnected() const = 0;
    // Gives up the application's link (or its attempt) to the dongle.
    virtual void cancelAppLink(const QString& reason) = 0;
    virtual bool controlEngineRunning() const = 0;
    virtual bool isManualConnectionPending() const = 0;
    // Asks the orchestration to connect to this dongle; false when the radio does not know it.
    virtual bool connectManually(const QUuid& peripheralId) = 0;
    // Keeps the session from idling and the system from sleeping while the token lives.
    virtual std::unique_ptr<ActivityToken> keepAwake(const QString& reason) = 0;
};

class FirmwareUpdateHandOver;

// The dongle is held by an update while this lives: destroying it (on any way out of the update,
// an error or a closed screen included) gives the dongle back, as restore() does.
class FirmwareUpdateHold {
public:
    ~FirmwareUpdateHold();
    FirmwareUpdateHold(const FirmwareUpdateHold&) = delete;
    FirmwareUpdateHold& operator=(const FirmwareUpdateHold&) = delete;

    // The dongle the update works on: the application asks for it again afterwards.
    void setPeripheralId(std::optional<QUuid> peripheralId) { peripheralId_ = peripheralId; }
    // Gives the dongle back now; later calls and the destructor do nothing more.
    void restore();
    bool isRestored() const { return restored_; }

private:
    friend class FirmwareUpdateHandOver;
    FirmwareUpdateHold(
        std::weak_ptr<FirmwareUpdateHandOver> owner, std::uint64_t generation, std::optional<QUuid> peripheralId);
    std::weak_ptr<FirmwareUpdateHandOver> owner_;
    std::uint64_t generation_;
    std::optional<QUuid> peripheralId_;
    bool restored_ = false;
};

// Hands the dongle from the application to an update and back. While an update holds it,
// firmwareUpdateInProgress() is true and the application keeps away from the dongle; the session
// and the system stay awake. On the main thread.
class FirmwareUpdateHandOver : public std::enable_shared_from_this<FirmwareUpdateHandOver> {
public:
    explicit FirmwareUpdateHandOver(std::shared_ptr<UpdateHandOverServices> services);
    ~FirmwareUpdateHandOver();

    // The instance of the current AppContext (registered by the composition root).
    static FirmwareUpdateHandOver& shared();
    // The application-wide flag (common/firmware_update_state.h).
    static bool inProgress();

    bool firmwareUpdateInProgress() const { return inProgress_; }

    // Stops the orchestration, drops the application's link and waits (at most 5.5 s) for it to go.
    // The hold gives the dongle back when it goes, whatever way the update ends.
    Task<std::unique_ptr<FirmwareUpdateHold>> releaseAppConnection(std::optional<QUuid> peripheralId = std::nullopt);
    // Clears the flag, lets the system sleep, restarts the orchestration and, given the dongle,
    // keeps asking for it (20 times, 1.5 s apart) until the control engine runs on it. Nothing
    // happens outside an update.
    void restoreAppConnection(std::optional<QUuid> peripheralId);

    bool isReconnecting() const { return reconnect_.isValid() && !reconnect_.isDone(); }

private:
    friend class FirmwareUpdateHold;
    void restoreFrom(std::uint64_t generation, std::optional<QUuid> peripheralId);
    void setInProgress(bool inProgress);
    Task<void> reconnectLoop(QUuid peripheralId);

    std::shared_ptr<UpdateHandOverServices> services_;
    bool inProgress_ = false;
    std::uint64_t generation_ = 0; // which release a hold belongs to
    std::unique_ptr<ActivityToken> awake_;
    Task<void> reconnect_;
};

} // namespace voltaro
