/*
 * Runs a bounded loop that tries to reconnect the selected device. startSilentReconnection
 * resolves the target and makes the first attempt; an attempt that finds the peripheral asks the
 * BLE manager to connect and arms a timer, whose check ends the run in success or goes to the
 * failure handler, which arms the timer again. These steps share one timer, the attempt count, the
 * start time and the running flag. When a run ends, stopSilentReconnection clears that state first
 * and the delegate is told second.
 */
#include "ble/silent_reconnection_manager.h"

#include "ble/ble_console.h"
#include "ble/ble_manager.h"
#include "common/known_devices.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"

namespace voltaro {

namespace {

void print(const QString& text)
{
    blePrint(QStringLiteral("SilentReconnectionManager: ") + text);
}

} // namespace

// A pending timer is cancelled here, so it does not outlive the manager that armed it.
SilentReconnectionManager::~SilentReconnectionManager()
{
    if (silentReconnectTimer)
        silentReconnectTimer->invalidate();
}

bool SilentReconnectionManager::isIntentionalOrForgotten(const QUuid& targetUUID)
{
    return BLEManager::shared().intentionalDisconnect || KnownDevices::shared().isForgotten(targetUUID);
}

// Only tells the delegate and leaves the run state alone, so callers that end a run call
// stopSilentReconnection first. If the delegate is already gone, nobody is told.
void SilentReconnectionManager::fail()
{
    if (auto d = delegate.lock())
        d->silentReconnectionFailed();
}

// Doubles as the exit path: a true result means the run is already stopped and reported, so
// callers must just return. Without a start time no run is being timed, and the answer is false.
bool SilentReconnectionManager::timedOut()
{
    if (!silentReconnectionStartTime)
        return false;
    const double elapsed = Clock::now().timeIntervalSince(*silentReconnectionStartTime);
    // Reaching the cap exactly counts as a timeout: with a cap of 30, 29.9 s goes on and 30.0 s
    // ends the run.
    if (elapsed < maxSilentReconnectionDuration)
        return false;
    VoltaroLogger::essential(QStringLiteral("🚨 Silent reconnection TIMEOUT after ") + swiftDescription(elapsed)
            + QStringLiteral("s - forcing handoff to scanner"),
        LogCategory::ble);
    // Stopping before reporting means the delegate finds the running flag cleared and could start
    // a new run from its callback.
    stopSilentReconnection();
    fail();
    return true;
}

void SilentReconnectionManager::startSilentReconnection(std::optional<double> customTimeout)
{
    if (BLEManager::shared().intentionalDisconnect) {
        print(QStringLiteral("Aborting silent reconnection - disconnect was intentional."));
        fail();
        return;
    }
    auto d = delegate.lock();
    if (!d || !d->controlEngineRunning()) {
        print(QStringLiteral("Cannot start silent reconnection - engine not running"));
        return;
    }
    std::optional<QUuid> target;
    const int index = d->currentSelectedDevice();
    const auto& settings = SettingsStore::shared().settings();
    // A negative or too large index leaves the target empty, which is handled below like a
    // forgotten device.
    if (index >= 0 && static_cast<std::size_t>(index) < settings.size())
        target = settings[static_cast<std::size_t>(index)].deviceAddress;
    if (!target || KnownDevices::shared().isForgotten(*target)) {
        print(QStringLiteral("Cannot start silent reconnection - no target device UUID"));
        stopSilentReconnection();
        fail();
        return;
    }
    // Must come before the state is set: a second call would otherwise restart the clock and the
    // count of the current run. Its custom timeout is ignored.
    if (isSilentReconnecting) {
        print(QStringLiteral("Silent reconnection already in progress"));
        return;
    }
    maxSilentReconnectionDuration = customTimeout.value_or(defaultMaxDuration);
    if (customTimeout)
        VoltaroLogger::important(QStringLiteral("Starting silent reconnection with custom ")
                + swiftDescription(*customTimeout) + QStringLiteral("s timeout..."),
            LogCategory::ble);
    else
        VoltaroLogger::important(QStringLiteral("Starting silent reconnection attempt..."), LogCategory::ble);
    // The flag and start time must be set before the first attempt, which returns early without
    // the flag and measures the cap from the start time.
    isSilentReconnecting = true;
    silentReconnectAttempts = 0;
    silentReconnectionStartTime = Clock::now();
    NotificationCenter::shared().post(startedNotification);
    attemptSilentReconnection(*target);
}

// Also runs from the retry timer, so the cap, the user's intent and the engine state are tested
// again; they may have changed during the wait.
void SilentReconnectionManager::attemptSilentReconnection(const QUuid& targetUUID)
{
    if (timedOut())
        return;
    if (isIntentionalOrForgotten(targetUUID)) {
        print(QStringLiteral("Aborting attempt - disconnect became intentional."));
        stopSilentReconnection();
        fail();
        return;
    }
    auto d = delegate.lock();
    if (!d || !d->controlEngineRunning() || !isSilentReconnecting)
        return;
    ++silentReconnectAttempts;
    print(QStringLiteral("Silent reconnection attempt %1/%2")
              .arg(silentReconnectAttempts)
              .arg(maxSilentReconnectAttempts));
    auto& ble = BLEManager::shared();
    std::shared_ptr<BlePeripheral> found;
    if (ble.centralManager) {
        // Only one identifier is requested, so the first entry is the one wanted.
        const auto list = ble.centralManager->retrievePeripherals({targetUUID});
        if (!list.empty())
            found = list.front();
    }
    if (!found) {
        print(QStringLiteral("Could not retrieve peripheral for silent reconnection attempt %1")
                  .arg(silentReconnectAttempts));
        // A peripheral that can't be retrieved uses up an attempt, but skips the connection check
        // and goes straight to the retry wait.
        handleSilentReconnectionFailure(targetUUID);
        return;
    }
    ble.blePeripheral = found;
    // The outcome is not known here; runCheck looks at the connection state one interval later.
    ble.connectToPeripheral(found);
    scheduleSilentReconnectionCheck(targetUUID);
}

void SilentReconnectionManager::scheduleSilentReconnectionCheck(const QUuid& targetUUID)
{
    if (silentReconnectTimer)
        silentReconnectTimer->invalidate();
    if (timedOut())
        return;
    // The callback holds a weak pointer so that a pending timer does not keep the manager alive.
    // weak_from_this needs the manager to be owned by a shared_ptr; otherwise the callback would
    // do nothing.
    std::weak_ptr<SilentReconnectionManager> weak = weak_from_this();
    silentReconnectTimer = Timer::scheduled(silentReconnectInterval, false, [weak, targetUUID]() {
        if (auto self = weak.lock())
            self->runCheck(targetUUID);
    });
}

void SilentReconnectionManager::runCheck(const QUuid& targetUUID)
{
    if (timedOut())
        return;
    // Tested before the connection state, so a run the user has cancelled is reported as failed
    // even if the link is up.
    if (isIntentionalOrForgotten(targetUUID)) {
        print(QStringLiteral("Aborting scheduled check - disconnect became intentional."));
        stopSilentReconnection();
        fail();
        return;
    }
    if (BLEManager::shared().isPeripheralConnected()) {
        VoltaroLogger::essential(
            QStringLiteral("Silent reconnection successful after %1 attempts").arg(silentReconnectAttempts),
            LogCategory::ble);
        handleSilentReconnectionSuccess();
        return;
    }
    print(QStringLiteral("Silent reconnection attempt %1 failed").arg(silentReconnectAttempts));
    handleSilentReconnectionFailure(targetUUID);
}

void SilentReconnectionManager::handleSilentReconnectionSuccess()
{
    // Printed before the stop, which sets the attempt count back to zero.
    print(QStringLiteral("Silent reconnection successful after %1 attempts").arg(silentReconnectAttempts));
    stopSilentReconnection();
    if (auto d = delegate.lock())
        d->silentReconnectionSucceeded();
}

void SilentReconnectionManager::handleSilentReconnectionFailure(const QUuid& targetUUID)
{
    std::weak_ptr<SilentReconnectionManager> weak = weak_from_this();
    if (silentReconnectTimer)
        silentReconnectTimer->invalidate();
    // The count was raised when the attempt began, so after the fifth one 5 < 5 is false and the
    // retries end. While peripherals are found but don't connect, attempts start at 0, 20, 40 s
    // and so on, since a 10 s check and a 10 s wait lie between them; the default 30 s cap
    // therefore ends such a run at its second check.
    if (silentReconnectAttempts < maxSilentReconnectAttempts) {
        print(QStringLiteral("Scheduling next silent reconnection attempt in ")
            + swiftDescription(silentReconnectInterval) + QStringLiteral("s"));
        silentReconnectTimer = Timer::scheduled(silentReconnectInterval, false, [weak, targetUUID]() {
            auto self = weak.lock();
            if (!self || self->timedOut())
                return;
            self->attemptSilentReconnection(targetUUID);
        });
        return;
    }
    print(QStringLiteral("All %1 silent reconnection attempts failed").arg(maxSilentReconnectAttempts));
    // The run still counts as in progress during this last wait, so a new start is refused until
    // the callback has stopped it.
    silentReconnectTimer = Timer::scheduled(silentReconnectWaitInterval, false, [weak]() {
        auto self = weak.lock();
        if (!self)
            return;
        print(QStringLiteral("Starting full rescan after silent reconnection failure"));
        self->stopSilentReconnection();
        self->fail();
    });
}

// Can be called with no run active; it still posts the stopped notification. It does not tell the
// delegate, which is left to the callers.
void SilentReconnectionManager::stopSilentReconnection()
{
    print(QStringLiteral("Stopping silent reconnection"));
    isSilentReconnecting = false;
    silentReconnectAttempts = 0;
    silentReconnectionStartTime.reset();
    if (silentReconnectTimer) {
        silentReconnectTimer->invalidate();
        silentReconnectTimer.reset();
    }
    NotificationCenter::shared().post(stoppedNotification);
}

} // namespace voltaro
