#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"

#include <QString>
#include <memory>
#include <vector>

namespace voltaro {

struct ControlScreenState;
template <class T> class Published;

// What the control screen does around its popups, apart from drawing them: the appear and
// disappear steps, the notification handlers that raise popups and bring swiped-away notices
// back, the offline-mode request, the rollback notice, and the connection grace period.
// Widget-free; the popup layer drives it.
class ControlPopupLayerModel {
public:
    static inline const QString rollbackNoticeKey = QStringLiteral("dataPassthroughRollbackNoticePending");
    static inline const QString offlinePopupRequestKey = QStringLiteral("showOfflineModePopupOnControlTab");
    static inline const QString dontShowOfflinePopupKey = QStringLiteral("dontShowOfflineModePopup");
    static inline const QString manualConnectionToastText
        = QStringLiteral("Manual connection mode - device verification skipped");
    static constexpr double offlinePopupDelay = 0.5;
    static constexpr double connectionGracePeriod = 1.5;
    static constexpr double toastDuration = 2.0;

    // The popup flags in stacking order, lowest first.
    static const std::vector<QString>& popupFlags();
    // The flag of `state` named `name`; nullptr for an unknown name.
    static Published<bool>* flag(ControlScreenState& state, const QString& name);

    explicit ControlPopupLayerModel(ControlScreenState& state);
    ~ControlPopupLayerModel();
    ControlPopupLayerModel(const ControlPopupLayerModel&) = delete;
    ControlPopupLayerModel& operator=(const ControlPopupLayerModel&) = delete;

    // Starts observing the notifications the screen reacts to (while the screen exists).
    void subscribe();

    void handleAppear();
    void handleDisappear();
    void handleEngineStopped();
    void handleSuccessfulConnection(const Notification& notification);
    void handleSettingsUpdate();
    void handlePeripheralConnectionChange();
    void handleVoltageWatcherSafeMode();
    void handleManualSwitchDisableRequest();
    void handlePDModeFallback(const Notification& notification);

    void checkSoundAlarmIfIdle();
    void presentOfflineModePopupIfRequested();
    // The rollback alert's OK: the notice is not shown again.
    void acknowledgeRollbackNotice();

    // The screen's toast (its model's, through the hook); without a hook, shown on the mirrored
    // state for its full time: a newer toast cancels the older one's hide.
    void presentToast(const QString& message);

private:
    void lowerDismissedFlags();

    ControlScreenState& state_;
    // Delayed work outlives a destroyed screen harmlessly: it checks this first.
    std::shared_ptr<bool> alive_;
    WorkItem toastHide_;
    std::vector<ObserverToken> observers_;
};

} // namespace voltaro
