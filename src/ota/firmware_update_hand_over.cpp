#include "ota/firmware_update_hand_over.h"

#include "common/ble_wake_anchor.h"
#include "common/firmware_update_state.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/task_ops.h"

namespace voltaro {

namespace {

constexpr int kLinkChecks = 50;
constexpr double kLinkCheckInterval = 0.1;
constexpr double kAfterLinkDown = 0.5;
constexpr int kReconnectAttempts = 20;
constexpr double kReconnectInterval = 1.5;

} // namespace

FirmwareUpdateHold::FirmwareUpdateHold(
    std::weak_ptr<FirmwareUpdateHandOver> owner, std::uint64_t generation, std::optional<QUuid> peripheralId)
    : owner_(std::move(owner))
    , generation_(generation)
    , peripheralId_(peripheralId)
{
}

FirmwareUpdateHold::~FirmwareUpdateHold()
{
    restore();
}

void FirmwareUpdateHold::restore()
{
    if (std::exchange(restored_, true))
        return;
    if (auto owner = owner_.lock())
        owner->restoreFrom(generation_, peripheralId_);
}

FirmwareUpdateHandOver::FirmwareUpdateHandOver(std::shared_ptr<UpdateHandOverServices> services)
    : services_(std::move(services))
{
}

FirmwareUpdateHandOver::~FirmwareUpdateHandOver() = default;

FirmwareUpdateHandOver& FirmwareUpdateHandOver::shared()
{
    return AppContext::current().require<FirmwareUpdateHandOver>();
}

bool FirmwareUpdateHandOver::inProgress()
{
    return FirmwareUpdateState::inProgress();
}

void FirmwareUpdateHandOver::setInProgress(bool inProgress)
{
    inProgress_ = inProgress;
    FirmwareUpdateState::setInProgress(inProgress);
}

Task<std::unique_ptr<FirmwareUpdateHold>> FirmwareUpdateHandOver::releaseAppConnection(
    std::optional<QUuid> peripheralId)
{
    auto self = shared_from_this();
    BLEWakeAnchor::shared();
    reconnect_.cancel();
    setInProgress(true);
    const std::uint64_t generation = ++generation_;
    VoltaroLogger::essential(
        QStringLiteral("Firmware update: stopping the engine and releasing the Voltaro"), LogCategory::ble);
    if (!awake_)
        awake_ = services_->keepAwake(QStringLiteral("Updating the Voltaro's firmware"));
    services_->stopOrchestration();
    if (services_->appLinkConnected())
        services_->cancelAppLink(QStringLiteral("firmware update"));
    for (int check = 0; check < kLinkChecks && services_->appLinkConnected(); ++check)
        (void)co_await sleep(kLinkCheckInterval); // a cancelled wait goes on as if it had ended
    (void)co_await sleep(kAfterLinkDown);
    co_return std::unique_ptr<FirmwareUpdateHold>(new FirmwareUpdateHold(self, generation, peripheralId));
}

void FirmwareUpdateHandOver::restoreFrom(std::uint64_t generation, std::optional<QUuid> peripheralId)
{
    // A hold of an earlier release does not end a later update.
    if (generation != generation_)
        return;
    restoreAppConnection(peripheralId);
}

void FirmwareUpdateHandOver::restoreAppConnection(std::optional<QUuid> peripheralId)
{
    BLEWakeAnchor::shared();
    if (!inProgress_)
        return;
    setInProgress(false);
    awake_.reset();
    VoltaroLogger::essential(QStringLiteral("Firmware update: starting the engine again"), LogCategory::ble);
    services_->startOrchestration();
    if (!peripheralId)
        return;
    reconnect_.cancel();
    reconnect_ = reconnectLoop(*peripheralId);
    reconnect_.start();
}

Task<void> FirmwareUpdateHandOver::reconnectLoop(QUuid peripheralId)
{
    for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
        auto slept = co_await sleep(kReconnectInterval);
        if (!slept && slept.error().isCancellation())
            co_return {};
        if (inProgress_) // a new update has begun
            co_return {};
        if (services_->appLinkConnected() && services_->controlEngineRunning()) {
            VoltaroLogger::essential(QStringLiteral("Firmware update: reconnected to the Voltaro"), LogCategory::ble);
            co_return {};
        }
        // While a manual connection is pending, ask again only every fourth attempt.
        if (attempt % 4 == 0 || !services_->isManualConnectionPending())
            services_->connectManually(peripheralId);
    }
    co_return {};
}

} // namespace voltaro
