#pragma once

#include "common/usb_power_reading.h"
#include "engine/commands/power_mode.h"
#include "platform/runtime/date.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "platform/runtime/timer.h"
#include "scheduler/scheduler_records.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace voltaro {

// What the control view model reads of the running application, on demand. It keeps no reference
// to an engine or manager; the live implementation asks the shared instances each time, tests
// hand in their own.
class ControlViewModelEnvironment {
public:
    virtual ~ControlViewModelEnvironment() = default;

    // The current control engine's selected device index; none when no control engine exists.
    virtual std::optional<int> engineSelectedDevice() const = 0;
    virtual bool engineRunning() const = 0;
    virtual std::optional<PowerMode> lastAppliedPowerMode() const = 0;
    virtual bool silentReconnecting() const = 0;
    // The engine's current power sample; none without an engine or a fresh sample.
    virtual std::optional<USBPowerReading> powerSample(Date now) const = 0;

    struct Peripheral {
        bool connected = false;
        std::optional<QString> name;
    };
    // The link's peripheral; none when there is none.
    virtual std::optional<Peripheral> peripheral() const = 0;

    // The battery manager's cache.
    virtual double batteryCacheAge() const = 0;
    virtual void updateBatteryCache() = 0;
    virtual int cachedBatteryLevel() const = 0;
    virtual bool cachedIsCharging() const = 0;

    // The dongle's own hardware limiter is on.
    virtual bool hardwareModeActive() const = 0;
    // A control engine exists and car-host passthrough is in force.
    virtual bool passthroughInForce() const = 0;
    virtual std::optional<std::int64_t> desktopChargeLimitStep() const = 0;

    // The scheduler that the running control engine drives (the global reference).
    virtual bool hasScheduler() const = 0;
    // 0 enabled and idle, 1 disabled, 2 active, 3 pending, 4 stopped by the user; none without one.
    virtual std::optional<int> schedulerState() const = 0;
    virtual bool schedulerActive() const = 0;
    virtual bool schedulerPending() const = 0;
    // The next schedule lies within its device's base-enforcement window (false without scheduler).
    virtual bool inBaseEnforcementWindow() const = 0;
    virtual void stopSchedulerAndSkipToNext() = 0;
    virtual void checkScheduler(bool forcedStart) = 0;

    // Reads the shared instances of the current AppContext.
    static std::shared_ptr<ControlViewModelEnvironment> live();
};

// The one model behind the control screen, its cards, the desktop summary cards and the tray
// menu: it turns the engines' notifications into the numbers, texts and flags they show and
// carries the user's limit edits into the selected dongle's settings. One shared instance, created
// on first use and kept for the life of the context; main thread only.
//
// Every published field notifies on every assignment unless its writer compares first;
// subscribeToChanges() is told after any published field took a different value, so that a view
// rebuilds its snapshot once per turn instead of watching fields one by one.
class ControlViewModel {
public:
    static ControlViewModel& shared();

    explicit ControlViewModel(std::shared_ptr<ControlViewModelEnvironment> environment = nullptr);
    ~ControlViewModel();
    ControlViewModel(const ControlViewModel&) = delete;
    ControlViewModel& operator=(const ControlViewModel&) = delete;

    // ---- Published state ----
    Published<std::int64_t> chargeLimit {80};
    Published<std::int64_t> currentSoC {0};
    Published<std::int64_t> allowedChargeDropPercentage {3};
    Published<std::int64_t> stepValue {1};
    Published<bool> isSchedulerInBaseEnforcementWindow {false};
    bool isSchedulerManuallyCancelled = false;
    Published<QString> statDisplay {QStringLiteral("-- W")};
    Published<QString> voltsDisplay;
    Published<QString> ampsDisplay;
    Published<QString> temperatureState {QStringLiteral("-- °C")};
    Published<QString> connectionStatus {QStringLiteral("Disconnected")};
    Published<QString> pdModeDescription;
    Published<QString> chargingStatusText;
    Published<QString> hardwareLimiterText; // read by the sections; nothing here writes it
    Published<std::optional<SchedulerSummaryStatus>> schedulerSummaryStatus;
    Published<bool> schedulerPending {false};
    Published<std::optional<SchedulerResumeBinding>> schedulerResumeBinding;
    Published<std::optional<SchedulerResumeBinding>> dismissedSchedulerResume;
    Published<double> timeUntilChargingStarts {0};
    Published<bool> showSchedulerResumeSection {false};
    Published<bool> showToast {false};
    Published<QString> toastMessage;
    Published<QString> errorMessage; // read by the error overlay; nothing here writes it
    Published<bool> isCharging {false};
    Published<bool> showResumeSchedulerButton {false};
    Published<std::optional<std::int64_t>> schedulerResumeStartCountdown;
    Published<bool> isHardwareModeForced {false};
    Published<bool> isReconnecting {false};
    Published<QString> reconnectionStatusText;
    Published<QString> connectionDisplayText {QStringLiteral("Disconnected")};
    Published<QString> connectionSubtitle;
    Published<bool> handshakePending {false};
    Published<bool> showOverrideSchedulerAlert {false};
    Published<QString> overridePromptMessage;
    Published<bool> dontAskAgainChecked {false};
    Published<bool> suppressOverridePromptThisSession {false};
    Published<std::int64_t> schedulerTargetLevel {0};
    Published<std::int64_t> schedulerBaseLevel {0};
    Published<std::optional<Date>> schedulerStartTime;
    Published<std::optional<SchedulerNotice>> schedulerNotice;

    // Limit edit state (read by the tray menu and the restart check).
    bool isSliderDragging() const { return isSliderDragging_; }
    std::optional<std::int64_t> limitAtEditStart() const { return limitAtEditStart_; }
    bool limitCommitPending() const { return pendingLimitCommit_.isPending(); }

    [[nodiscard]] Subscription subscribeToChanges(std::function<void()> handler);

    // ---- Connection, power and status texts ----
    void refreshConnectionState();
    void updateStatDisplays();
    void updatePDModeDescription();
    void updateConnectionDisplayText();
    void updateReconnectionStatus(bool reconnecting, const QString& statusText);
    void updateHandshakePending(bool pending);
    void updateHardwareModeState();
    void presentToast(const QString& message);
    QString carModeAdjustedStatusText(const QString& text) const;

    // ---- Limit edits ----
    void socSliderPushed(double value);
    void scheduleLimitCommit();
    void commitChargeLimit(double value);
    // The end of an edit gesture (release, or the end of a key or scroll step): no longer
    // dragging, and the shown limit is committed.
    void sliderReleased();
    void cancelSliderEdit();
    void flushPendingLimitCommit();
    void applyMenuChargeLimit(std::int64_t limit);
    void decreaseChargeLimit();
    void increaseChargeLimit();
    void syncChargeLimitFromSettings();
    // The step of the quick buttons and the slider: the desktop preference within 1...10, else 1.
    std::int64_t chargeLimitStep() const;
    // The slider's live value: opens an edit when the whole-number value changes with none open.
    void setSliderValue(std::int64_t value);

    // ---- Scheduler ----
    QString schedulerResumeHint() const;
    void dismissSchedulerResume(const SchedulerResumeBinding& binding);
    void scheduleOverrideIfNeeded(std::int64_t newLimit);
    // (day list, position) of the selected record's next active week-schedule entry.
    std::optional<std::pair<int, int>> nextUpcomingSchedule() const;

    // Notification handlers (delivered on a later main-queue turn).
    void handleLabelUpdate(const Notification& notification);
    void handleSchedulerStatusUpdate(const Notification& notification);
    void handleSchedulerResumed();
    void handleManualSwitchStateChanged(const Notification& notification);
    void handleCarModeChanged();

private:
    void setupNotificationObservers();
    void syncInitialState();
    void watchReadouts();
    void armStaleReadingCheck();
    void startSchedulerUpdateTimer();

    // The selected device index when it is valid.
    std::optional<std::size_t> selectedIndex() const;
    int rawSelectedIndex() const;
    void refreshBatteryCacheIfStale();
    bool takeoverFlagHolds() const;
    void stepChargeLimit(bool up);
    void showManualConnectionToast();
    void handleBatteryLevelUpdate();
    void handleSettingsUpdate();
    void handleControlEngineStarted();
    void handlePowerStateChange();
    void handleScannerSuccessfulConnection(const Notification& notification);
    void handleReconnectionStatusChange(const Notification& notification);
    void handleSilentReconnectionStarted();
    void handleSilentReconnectionStopped();
    void handleChargeLimitChangedExternally(const Notification& notification);

    std::shared_ptr<ControlViewModelEnvironment> env_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0); // closures hold it weakly
    bool isSliderDragging_ = false;
    std::optional<std::int64_t> limitAtEditStart_;
    WorkItem pendingLimitCommit_;
    WorkItem toastHide_;
    std::vector<ObserverToken> observers_;
    Subscription handshakeSubscription_;
    std::vector<Subscription> readoutInputs_;
    bool displayTextPending_ = false;
    bool inForeground_ = true;
    WorkItem staleReadingCheck_;
    std::shared_ptr<Timer> schedulerUpdateTimer_;
};

} // namespace voltaro
