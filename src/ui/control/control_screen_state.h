#pragma once

#include "platform/runtime/published.h"

#include <QString>
#include <functional>

namespace voltaro {

// The control screen's own view state: what its sections raise, what its popup layer shows and
// what its notices remember. One instance per screen, created with everything false and lost
// with the screen.
struct ControlScreenState {
    // Popups, in their stacking order (lowest first).
    Published<bool> showBluetoothPopup {false};
    Published<bool> showTemperaturePopup {false};
    Published<bool> showPowerPopup {false};
    Published<bool> showSoundAlarmPopup {false};
    Published<bool> showOfflineModePopup {false};
    Published<bool> showVoltageWatcherPopup {false};
    Published<bool> showManualSwitchPopup {false};
    Published<bool> showManualSwitchDisableConfirmation {false};

    // The hidden engine debug sheet and the one-time car-mode rollback alert.
    Published<bool> showDebugView {false};
    Published<bool> showRollbackNotice {false};

    // True for 1.5 s after a successful connection.
    Published<bool> deviceJustConnected {false};

    // Notices the user swiped away; the connection handlers bring them back.
    Published<bool> dismissedHardwareModeWarning {false};
    Published<bool> dismissedHardwareLimiterStatus {false};
    Published<bool> dismissedSchedulerNotification {false};

    // The model's toast and error banner, mirrored by the screen for its overlays.
    Published<bool> showToast {false};
    Published<QString> toastMessage;
    Published<QString> errorMessage;

    // What the screen's attachments call back into; the screen fills them in when it is built.
    struct Hooks {
        std::function<void()> loadSectionOrder;
        std::function<void()> cancelSectionDrag; // ends a section drag, restoring the order before it
        std::function<void()> refreshConnectionState;
        std::function<void()> flushPendingLimitCommit;
        std::function<void(const QString& message)> presentToast;
    } hooks;
};

} // namespace voltaro
