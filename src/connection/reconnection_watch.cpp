#include "common/charge_path_memory.h"
#include "common/known_devices.h"
#include "connection/main_engine_service.h"
#include "connection/service_log.h"
#include "platform/runtime/clock.h"

namespace voltaro {

// The retry ladders back off for a dongle that stays away, up to five minutes a round, and a
// verification that fails while our own cut keeps the host off power waits for a plug-in that
// never comes. Once a fault is over, neither may keep a dongle that is back from being controlled:
// while something needs supervising (the host on power, or a cut of ours left behind) and the
// service has sat idle for a while, the watch starts the flow again.
void MainEngineService::ensureReconnectionWatch()
{
    if (reconnectionWatch && reconnectionWatch->isValid())
        return;
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    reconnectionWatch = Timer::scheduled(kReconnectionWatchInterval, true, [weak] {
        if (auto self = weak.lock())
            self->reconnectionWatchTick();
    });
    idleSinceUptime.reset();
}

void MainEngineService::reconnectionWatchTick()
{
    const double now = Clock::uptime();
    const bool busy = !isServiceActive || isControlling_ || isScanning || isVerifying || isManualConnectionPending
        || userReleasedDevice || firmwareUpdateInProgress() || engineSilentlyReconnecting() || !!deviceChecker
        || pendingControlStep.isPending() || pendingNoCandidatesRecheck.isPending();
    if (busy) {
        idleSinceUptime.reset();
        return;
    }
    if (!idleSinceUptime)
        idleSinceUptime = now;
    if (now - *idleSinceUptime < kReconnectionIdleThreshold)
        return;
    // A dongle let go of on battery (it passed power that never reached this computer) is not
    // tested again until the power, a wake or the Bluetooth adapter changes.
    if (unpluggedLetGoStands())
        return;
    const bool heldOff = mayBeHeldOffByUs();
    if (readPreviouslyConnectedDevices().empty() && !heldOff)
        return;
    if (!freshCharging() && !heldOff)
        return;
    serviceLog(QStringLiteral("Reconnection watch: no dongle under control for %1 s - trying again now")
                   .arg(static_cast<int>(now - *idleSinceUptime)));
    idleSinceUptime.reset();
    startConnectionFlowIfIdle(QStringLiteral("Reconnection watch"), false, 0);
}

} // namespace voltaro
