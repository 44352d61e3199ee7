/*
 * Connects the firmware update and engine interfaces to the process-wide services: the update
 * flag, the update checker, the connection service and the Bluetooth manager. The adapters ask
 * those shared objects at the moment of each call and keep no state beyond the optional sleep
 * inhibitor. The simulated server stands apart: it tells requests by the `listen` query item and
 * answers with fixed replies.
 */
#include "app/firmware_update_wiring.h"

#include "ble/ble_manager.h"
#include "common/firmware_update_state.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "ota/firmware_update_checker.h"
#include "ota/oad_error.h"

#include <QUrl>
#include <QUrlQuery>

namespace voltaro {

namespace {

// Both locks go with the token: the session's idle lock and the system's sleep lock.
class KeepAwakeToken : public ActivityToken {
public:
    std::unique_ptr<ActivityToken> idle;
    // Stays null when no sleep inhibitor was given; the idle lock then holds alone.
    std::unique_ptr<ActivityToken> sleep;
};

} // namespace

bool FirmwareUpdateStateFlag::firmwareUpdateInProgress()
{
    return FirmwareUpdateState::inProgress();
}

void FirmwareCheckerSlotReports::noteOadiReply(
    const QString& text, const std::optional<QUuid>& peripheralId, const std::optional<QString>& name)
{
    FirmwareUpdateChecker::shared().noteOadiReply(text, peripheralId, name);
}

// The arguments are taken by value because this is a coroutine: its frame may outlive the caller's
// own strings.
Task<QByteArray> SimulatedUpdateServer::answer(QString url, std::optional<QByteArray> body)
{
    const QString listen = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("listen"));
    if (listen == QLatin1String("voltaro-ota-check")) {
        VoltaroLogger::important(
            QStringLiteral("Firmware: update check answered by the simulation, nothing sent: no newer firmware"),
            LogCategory::ble);
        co_return QByteArray(R"({"update":false})");
    }
    // A report without a body falls through to the error below, as does any other `listen` value.
    if (listen == QLatin1String("voltaro-ota-report") && body)
        co_return QByteArray("{}");
    co_return OadError(OadError::Case::server, QStringLiteral("a simulation downloads no firmware")).toError();
}

AppUpdateHandOverServices::AppUpdateHandOverServices(std::shared_ptr<IdleInhibitor> sleepInhibitor)
    : sleepInhibitor_(std::move(sleepInhibitor))
{
}

void AppUpdateHandOverServices::stopOrchestration()
{
    MainEngineService::shared().stop();
}

void AppUpdateHandOverServices::startOrchestration()
{
    MainEngineService::shared().start();
}

bool AppUpdateHandOverServices::appLinkConnected() const
{
    return BLEManager::shared().isPeripheralConnected();
}

void AppUpdateHandOverServices::cancelAppLink(const QString& reason)
{
    auto& manager = BLEManager::shared();
    // Without a current peripheral there is nothing to cancel, and the reason is dropped.
    if (auto peripheral = manager.blePeripheral.get())
        manager.cancelConnectionAttempt(peripheral, reason);
}

bool AppUpdateHandOverServices::controlEngineRunning() const
{
    // The service may have no engine, for instance while stopped; that counts as not running.
    const auto& engine = MainEngineService::shared().engine;
    return engine && engine->controlEngineRunning.get();
}

bool AppUpdateHandOverServices::isManualConnectionPending() const
{
    return MainEngineService::shared().isManualConnectionPending;
}

bool AppUpdateHandOverServices::connectManually(const QUuid& peripheralId)
{
    auto& manager = BLEManager::shared();
    if (!manager.centralManager)
        return false;
    const auto known = manager.centralManager->retrievePeripherals({peripheralId});
    // An id that yields no peripheral ends here, before the connection service is touched.
    if (known.empty())
        return false;
    const auto& peripheral = known.front();
    MainEngineService::shared().connectToDeviceManually(
        peripheral, peripheral->name().value_or(QStringLiteral("Voltaro")));
    // True means the request was handed over, not that the link is up.
    return true;
}

std::unique_ptr<ActivityToken> AppUpdateHandOverServices::keepAwake(const QString& reason)
{
    // The caller owns both locks through this one token and must keep it for as long as the
    // machine has to stay awake.
    auto token = std::make_unique<KeepAwakeToken>();
    token->idle = IdleInhibitor::shared().beginActivity(reason);
    if (sleepInhibitor_)
        token->sleep = sleepInhibitor_->beginActivity(reason);
    return token;
}

} // namespace voltaro
