#include "ble/silent_reconnection_manager.h"
#include "common/notification_names.h"
#include "verify/voltaro_device_checker.h"

namespace voltaro {

// The saved-device shortcut accepts a remembered notebook dongle without a power cycle only while the
// host is fed through a magnetic power port (SelectedPowerPort::magneticConnector), which Linux hosts lack.
bool VoltaroDeviceChecker::savedDeviceOptOutApplies() const
{
    return false;
}

void VoltaroDeviceChecker::confirmConnection(bool verifiedPDPhase, bool savedDeviceOptOut)
{
    if (!isRunning_ || !isConnectionEstablished_ || isConnectionConfirmed_)
        return;
    if (!savedDeviceOptOut && (currentTestingPhase_ != 3 || !powerSequenceTracker_.powerOffDetected))
        return;
    if (!currentDevice_)
        return;

    QString verdict;
    if (savedDeviceOptOut) {
        verdict = QStringLiteral("Saved device reconnected without a power-cycle check");
    } else if (verifiedPDPhase || checkForRealPowerFlow()) {
        verdict = QStringLiteral("Physical connection confirmed with power flow");
    } else {
        log(QStringLiteral("Device ") + currentDevice_->name.value_or(QStringLiteral("Unknown"))
            + QStringLiteral(" is BLE connected but has no power flow (0W) - not physically connected"));
        failCurrentDevice();
        return;
    }
    log(verdict);
    isConnectionConfirmed_ = true;
    invalidateAllTimers();
    removeObservers();
    updateUIStatus(savedDeviceOptOut ? QStringLiteral("Connected to saved Voltaro")
                                     : QStringLiteral("Device verified successfully!"));
    const VoltaroDeviceScanResult device = *currentDevice_;
    UserInfo ended;
    ended.set(NotificationKeys::deviceID, device.uuid);
    ended.set(NotificationKeys::success, true);
    NotificationCenter::shared().post(Notifications::deviceTestingEnded, ended);
    NotificationCenter::shared().post(SilentReconnectionManager::stoppedNotification);

    const auto keepAlive = shared_from_this(); // the delegate may tear this checker down and release it
    const bool clearCutTimer = cutOffTimerArmed_ && !savedDeviceOptOut;
    cutOffTimerArmed_ = false;
    timerTakenOver_ = false;
    if (auto delegate = delegate_.lock())
        delegate->onPhysicalVoltaroDeviceConfirmed(device);
    // Power is seen flowing: the test cut's off-timer has nothing left to guard. It goes behind what
    // the hand-off writes first, so that the hand-off's own settings reach the dongle unchanged. An
    // engine that took charge has replaced it with its own plan already.
    if (clearCutTimer && !timerTakenOver_)
        queueCommand(QStringLiteral("AT+PWMT0"));
}

} // namespace voltaro
