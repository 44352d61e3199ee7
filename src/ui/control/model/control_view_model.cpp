/*
 * Keeps the fields that the control screen shows in step with the dongle, the settings and the
 * scheduler. Notifications and environment readings come in, handlers assign the published fields,
 * and subscribeToChanges() tells a screen when one of them really differs. The constructor
 * registers the observers, fills the fields, then starts the readout tracking and the minute
 * timer. Work is often moved to a later main-queue turn, and the turns posted here test a weak
 * pointer to life_ before they touch the model.
 */
#include "ui/control/model/control_view_model.h"

#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/system/app_state.h"
#include "scheduler/charging_scheduler_engine.h"

namespace voltaro {

namespace {

// Observers and posters meet by the text of the name, so a change to one of these strings must be
// made wherever it is posted as well.
const QString kHardwareModeChanged = QStringLiteral("HardwareModeChanged");
const QString kReconnectionStatusChanged = QStringLiteral("reconnectionStatusChanged");
const QString kSilentReconnectionStarted = QStringLiteral("silentReconnectionStarted");
const QString kSilentReconnectionStopped = QStringLiteral("silentReconnectionStopped");
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The instance belongs to the current AppContext rather than to a static, so a reference kept
// across a change of context may be to another model.
ControlViewModel& ControlViewModel::shared()
{
    return AppContext::current().get<ControlViewModel>();
}

// A null environment selects the live one, so env_ can be used without a test everywhere else.
ControlViewModel::ControlViewModel(std::shared_ptr<ControlViewModelEnvironment> environment)
    : env_(environment ? std::move(environment) : ControlViewModelEnvironment::live())
{
    // Observers come first, so a notification posted while the fields are being filled is not
    // missed.
    setupNotificationObservers();
    syncInitialState();
    watchReadouts();
    startSchedulerUpdateTimer();
}

ControlViewModel::~ControlViewModel()
{
    // Incoming calls are cut off before the rest is torn down, because the handlers capture a bare
    // this.
    observers_.clear();
    readoutInputs_.clear();
    staleReadingCheck_.cancel();
    // The timer repeats, so it is stopped explicitly before its handle is released.
    if (schedulerUpdateTimer_)
        schedulerUpdateTimer_->invalidate();
    schedulerUpdateTimer_.reset();
}

// Folds many field subscriptions into one handler and one returned Subscription. The field
// callbacks hold the group weakly and the returned Subscription holds it strongly; a strong
// pointer in the callbacks would make a cycle, since the group owns the subscriptions that own
// them.
Subscription ControlViewModel::subscribeToChanges(std::function<void()> handler)
{
    struct Group {
        std::vector<Subscription> subscriptions;
        std::function<void()> handler;
        // Stays false while the fields are being subscribed, so a field that delivers its current
        // value at once cannot call the handler before the caller has its Subscription.
        bool armed = false;
    };
    auto group = std::make_shared<Group>();
    group->handler = std::move(handler);
    // A field assigned the value it holds (each reply of the dongle writes some of them again)
    // tells nobody: a screen that shows the model is woken only for what it would show differently.
    const auto watch = [&group](auto& field) {
        // Each callback keeps its own last value, starting from the one held now. A level of 80
        // assigned as 80 again is dropped; 81 is remembered and calls the handler once.
        group->subscriptions.push_back(
            field.subscribe([weak = std::weak_ptr<Group>(group), last = field.get()](const auto& value) mutable {
                if (value == last)
                    return;
                last = value;
                // The strong pointer keeps the group, and with it the running handler, alive until
                // the call returns, even if the handler gives up the Subscription.
                auto g = weak.lock();
                if (g && g->armed)
                    g->handler();
            }));
    };
    // The list is the contract with the screens: a published field left out of it can change
    // without waking anyone, so a new field that is shown belongs here too.
    watch(chargeLimit);
    watch(currentSoC);
    watch(allowedChargeDropPercentage);
    watch(stepValue);
    watch(isSchedulerInBaseEnforcementWindow);
    watch(statDisplay);
    watch(voltsDisplay);
    watch(ampsDisplay);
    watch(temperatureState);
    watch(connectionStatus);
    watch(pdModeDescription);
    watch(chargingStatusText);
    watch(hardwareLimiterText);
    watch(schedulerSummaryStatus);
    watch(schedulerPending);
    watch(schedulerResumeBinding);
    watch(dismissedSchedulerResume);
    watch(timeUntilChargingStarts);
    watch(showSchedulerResumeSection);
    watch(showToast);
    watch(toastMessage);
    watch(errorMessage);
    watch(isCharging);
    watch(showResumeSchedulerButton);
    watch(schedulerResumeStartCountdown);
    watch(isHardwareModeForced);
    watch(isReconnecting);
    watch(reconnectionStatusText);
    watch(connectionDisplayText);
    watch(connectionSubtitle);
    watch(handshakePending);
    watch(showOverrideSchedulerAlert);
    watch(overridePromptMessage);
    watch(dontAskAgainChecked);
    watch(suppressOverridePromptThisSession);
    watch(schedulerTargetLevel);
    watch(schedulerBaseLevel);
    watch(schedulerStartTime);
    watch(schedulerNotice);
    // From here on, a change in two fields makes two handler calls; nothing is gathered up for the
    // caller.
    group->armed = true;
    return Subscription([group] { group->subscriptions.clear(); });
}

// ---- Lifecycle ----

void ControlViewModel::setupNotificationObservers()
{
    // Delivery is chosen per name: queued handlers run after the poster has finished, direct ones
    // inside its call. Moving a name from one kind to the other changes which state its handler
    // sees.
    auto& center = NotificationCenter::shared();
    // Observers whose work runs on a later main-queue turn, in posting order.
    const auto queued = [&](const QString& name, std::function<void(const Notification&)> handler) {
        observers_.push_back(center.addObserver(name, std::move(handler), NotificationCenter::Delivery::Queued));
    };
    // Observers that run as posted.
    const auto direct = [&](const QString& name, std::function<void(const Notification&)> handler) {
        observers_.push_back(center.addObserver(name, std::move(handler)));
    };
    // Holds no ownership, so it expires with life_; work posted to a later turn tests it before
    // using this.
    const std::weak_ptr<int> alive = life_;

    queued(Notifications::controlVClabelObservers, [this](const Notification& n) { handleLabelUpdate(n); });
    queued(Notifications::updateBatteryLevel, [this](const Notification&) { handleBatteryLevelUpdate(); });
    queued(Notifications::didUpdateVoltaroSettings, [this](const Notification&) { handleSettingsUpdate(); });
    direct(Notifications::carModeChanged, [this](const Notification&) { handleCarModeChanged(); });
    // Received as posted but handled a turn later. The notification is captured by value, because
    // the reference is good only during this call.
    direct(ChargingSchedulerEngine::kStatusUpdate, [this, alive](const Notification& n) {
        MainQueue::post([this, alive, n] {
            if (!alive.expired())
                handleSchedulerStatusUpdate(n);
        });
    });
    direct(ChargingSchedulerEngine::kResumed, [this](const Notification&) { handleSchedulerResumed(); });
    queued(kHardwareModeChanged, [this](const Notification&) { updateHardwareModeState(); });
    queued(Notifications::scannerSuccessfulConnection,
        [this](const Notification& n) { handleScannerSuccessfulConnection(n); });
    queued(kReconnectionStatusChanged, [this](const Notification& n) { handleReconnectionStatusChange(n); });
    queued(kSilentReconnectionStarted, [this](const Notification&) { handleSilentReconnectionStarted(); });
    // A change of mode and the opening or closing of the popup share one handler, which gets the
    // notification to tell them apart.
    queued(Notifications::manualSwitchActiveStateChanged,
        [this](const Notification& n) { handleManualSwitchStateChanged(n); });
    queued(Notifications::manualSwitchPopupStateChanged,
        [this](const Notification& n) { handleManualSwitchStateChanged(n); });
    queued(kSilentReconnectionStopped, [this](const Notification&) { handleSilentReconnectionStopped(); });
    queued(Notifications::refreshExternalChargingChart, [this](const Notification&) { handlePowerStateChange(); });
    // This name is already observed above for the battery level, so one post runs both handlers.
    queued(Notifications::updateBatteryLevel, [this](const Notification&) { handlePowerStateChange(); });
    queued(Notifications::controlEngineStarted, [this](const Notification&) { handleControlEngineStarted(); });
    // The readouts follow the events that change them (see watchReadouts). The check for a
    // reading gone stale rests while the window is hidden or minimised (the tray reads nothing of
    // it), and everything catches up at once when the window is back.
    direct(AppStateService::didEnterBackgroundNotification, [this](const Notification&) {
        // Cleared before the cancel, and armStaleReadingCheck() then refuses to start a new check
        // until the window is back.
        inForeground_ = false;
        staleReadingCheck_.cancel();
    });
    direct(AppStateService::willEnterForegroundNotification, [this](const Notification&) {
        // Coming to the front without having left it needs no catching up, so a repeated
        // notification costs nothing.
        if (inForeground_)
            return;
        // Set before the updates, since a check armed while this is false would be ignored.
        inForeground_ = true;
        updateHardwareModeState();
        updateConnectionDisplayText();
        updateStatDisplays();
    });
    for (const QString& name : {Notifications::pdSupplyStatusChanged, Notifications::powerModeChanged})
        queued(name, [this](const Notification&) { updatePDModeDescription(); });
    for (const QString& name : {Notifications::peripheralConnected, Notifications::peripheralDisconnected})
        queued(name, [this](const Notification&) {
            updatePDModeDescription();
            updateHardwareModeState(); // a link that comes or goes ends the hardware mode
            updateStatDisplays();
        });
    queued(Notifications::chargeLimitChangedExternally,
        [this](const Notification& n) { handleChargeLimitChangedExternally(n); });

    // The handshake flag arrives on a later turn, the current value first, every assignment after.
    handshakeSubscription_ = GlobalVoltaroState::shared().engineHandshakePending.subscribe([this, alive](bool value) {
        MainQueue::post([this, alive, value] {
            if (!alive.expired())
                updateHandshakePending(value);
        });
    });
}

void ControlViewModel::syncInitialState()
{
    // With no settings record for the selected device the fields keep their defaults, and the
    // posted charging state below is skipped too.
    const auto index = selectedIndex();
    if (!index)
        return;
    const SettingsStruct& record = SettingsStore::shared().settings()[*index];
    chargeLimit = record.chargeLimit;
    allowedChargeDropPercentage = record.allowedChargeDrop;
    // The cache is brought up to date before it is read, otherwise the first level shown could be
    // an old one.
    refreshBatteryCacheIfStale();
    currentSoC = env_->cachedBatteryLevel();
    refreshConnectionState();
    updatePDModeDescription();
    // The charging flag is set on a later turn, when construction is over. Time may have passed by
    // then, so the cache's age is tested again, and the model may be gone, so life_ is tested
    // first.
    MainQueue::post([this, alive = std::weak_ptr<int>(life_)] {
        if (alive.expired())
            return;
        refreshBatteryCacheIfStale();
        isCharging = env_->cachedIsCharging();
        refreshBatteryCacheIfStale();
        consoleLine("ControlViewModel: Initial charging state set to " + boolText(env_->cachedIsCharging()));
    });
}

// Rebuilds everything about the link from the environment instead of relying on earlier events, so
// it also repairs fields left over from a notification that never came. Without a valid settings
// record it changes nothing.
void ControlViewModel::refreshConnectionState()
{
    const auto index = selectedIndex();
    if (!index)
        return;
    refreshBatteryCacheIfStale();
    currentSoC = env_->cachedBatteryLevel();
    syncChargeLimitFromSettings();
    allowedChargeDropPercentage = SettingsStore::shared().settings()[*index].allowedChargeDrop;

    const auto peripheral = env_->peripheral();
    if (peripheral && peripheral->connected) {
        // A connected device that gives no name is shown under a general one, so the status is not
        // left empty.
        const QString name = peripheral->name.value_or(QStringLiteral("Voltaro Device"));
        connectionStatus = name;
        consoleLine("ControlViewModel: Updated connection status from BLE peripheral: " + name);
        updateReconnectionStatus(false, QString());
        // A live link must not be shown as reconnecting, so a flag still set after the call above
        // is cleared here together with its text.
        if (isReconnecting.get()) {
            isReconnecting = false;
            reconnectionStatusText = QString();
            updateConnectionDisplayText();
            consoleLine(QStringLiteral("ControlViewModel: Cleared stale reconnection status on refresh"));
        }
    } else {
        connectionStatus = QStringLiteral("Disconnected");
        consoleLine(QStringLiteral("ControlViewModel: Updated connection status to Disconnected (BLE not connected)"));
        // A lost link counts as reconnecting only if a device is selected and a silent
        // reconnection is running; otherwise an old reconnecting state is cleared, so the screen
        // does not wait for an attempt nobody is making.
        if (env_->engineSelectedDevice() && env_->silentReconnecting()) {
            updateReconnectionStatus(true, QStringLiteral("Connection lost, attempting to reconnect..."));
            consoleLine(QStringLiteral("ControlViewModel: Detected active reconnection on page load"));
        } else if (isReconnecting.get()) {
            isReconnecting = false;
            reconnectionStatusText = QString();
            updateConnectionDisplayText();
            consoleLine(
                QStringLiteral("ControlViewModel: Cleared reconnection status on page load (no active reconnection)"));
        }
    }
    updateStatDisplays();
    // Only the untouched placeholder is replaced; a temperature that has already been read stays.
    if (temperatureState.get() == QStringLiteral("-- °C"))
        temperatureState = QStringLiteral("unavailable");
    updateHardwareModeState();
    updatePDModeDescription();
}

// The connection line, the hardware mode and the power readout are redrawn when what they show
// changes, not on a clock: the line follows its four parts, the readouts every reply of the dongle
// (handleLabelUpdate); only a reading that stops coming needs a timer, to show that it went stale.
void ControlViewModel::watchReadouts()
{
    const std::weak_ptr<int> alive = life_;
    // Gathers changes made in the same turn into one redraw. If a connection sets the status, the
    // reconnecting flag and its text, the first posts the update, the other two find it pending,
    // and the line is composed once from the final values.
    const auto recompose = [this, alive](const auto&) {
        if (displayTextPending_)
            return;
        displayTextPending_ = true;
        MainQueue::post([this, alive] {
            if (alive.expired())
                return;
            // Cleared before the update, so a part that changes during it can post another one;
            // cleared afterwards, that change would be lost.
            displayTextPending_ = false;
            updateConnectionDisplayText();
        });
    };
    readoutInputs_.push_back(connectionStatus.subscribe(recompose));
    readoutInputs_.push_back(connectionSubtitle.subscribe(recompose));
    readoutInputs_.push_back(reconnectionStatusText.subscribe(recompose));
    readoutInputs_.push_back(isReconnecting.subscribe(recompose));
    // The first fill waits for a later turn, so it runs after the constructor has finished.
    MainQueue::post([this, alive] {
        if (alive.expired())
            return;
        updateHardwareModeState();
        updateStatDisplays();
    });
}

void ControlViewModel::armStaleReadingCheck()
{
    // A reading stays fresh for at least this long after it came; each new one moves the check on,
    // so while the dongle answers the check never runs.
    constexpr double kStaleCheck = 9.0;
    // The old check is dropped even when no new one follows, so at most one is pending. With
    // readings at 0 and 5 seconds, the check due at 9 is cancelled and the next is due at 14.
    staleReadingCheck_.cancel();
    if (!inForeground_)
        return;
    staleReadingCheck_ = MainQueue::after(kStaleCheck, [this, alive = std::weak_ptr<int>(life_)] {
        if (alive.expired())
            return;
        updateHardwareModeState();
        updateStatDisplays();
    });
}

// Counts the time to the next charging start down between scheduler updates, so the screen moves
// without a new status.
void ControlViewModel::startSchedulerUpdateTimer()
{
    // A second call replaces the running timer; two side by side would take off 120 seconds each
    // minute.
    if (schedulerUpdateTimer_)
        schedulerUpdateTimer_->invalidate();
    schedulerUpdateTimer_
        = Timer::scheduled(60.0, true, std::function<void()>([this, alive = std::weak_ptr<int>(life_)] {
              if (alive.expired())
                  return;
              MainQueue::post([this, alive] {
                  if (alive.expired())
                      return;
                  // The step equals the timer's period and stops at zero: 90 becomes 30, then 0.
                  // At zero nothing is assigned any more.
                  if (timeUntilChargingStarts.get() > 0)
                      timeUntilChargingStarts = std::max(0.0, timeUntilChargingStarts.get() - 60);
              });
          }));
}

// ---- Shared rules ----

int ControlViewModel::rawSelectedIndex() const
{
    // With no device selected this gives 0, the first record, so the result alone does not tell
    // whether a device is selected.
    return env_->engineSelectedDevice().value_or(0);
}

// The index comes from the environment and the list from the store, so they can disagree; callers
// index the settings only through this result. With an empty list even the default 0 is out of
// range and gives no value.
std::optional<std::size_t> ControlViewModel::selectedIndex() const
{
    const int index = rawSelectedIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= SettingsStore::shared().settings().size())
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

void ControlViewModel::refreshBatteryCacheIfStale()
{
    // Written as a negation so that an age that is not a number also leads to an update. An age of
    // 0.3 seconds keeps the cache, 0.5 renews it, and several calls in a row therefore cost one
    // update at most while it stays young.
    if (!(env_->batteryCacheAge() < 0.5))
        env_->updateBatteryCache();
}

} // namespace voltaro
