#pragma once

#include "battery/selected_power_port.h"
#include "common/passthrough_mode.h"
#include "common/settings_struct.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "platform/runtime/timer.h"

#include <QString>
#include <QUuid>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// The settings screen without its widgets: a local copy of the selected dongle's record, the one
// way a row saves a field, the rows' bindings with their side effects, and the ten-second header
// hold that unlocks the hidden sections. Main thread only.
class SettingsModel {
public:
    // The services the rows reach; tests replace them. Unset hooks do nothing or answer "no".
    struct Hooks {
        // The control engine's selected device; none without an engine.
        std::function<std::optional<int>()> selectedDevice;
        // The engine's active limit; none without an engine.
        std::function<std::optional<int>()> activeLimit;
        std::function<bool()> engineRunning;
        std::function<bool()> bleConnected;
        // The current dongle exists and is connected.
        std::function<bool()> peripheralConnected;
        // Queues a command at the back of the dongle's queue; false without a sender.
        std::function<bool(const QString&)> sendCommand;
        // Asks the engine to apply the stored power mode now; false without an engine.
        std::function<bool()> applyStoredPowerMode;
        std::function<void()> disableSoundAlarm;
        std::function<void()> showAlarmWarningIfNeeded;
        std::function<void()> checkForTargetReached;
        // Hands the mode to the engine; false without one.
        std::function<bool(DataPassthroughMode)> setDataPassthroughMode;
        std::function<std::optional<SelectedPowerPort>()> powerPort;
        std::function<void()> successHaptic;
    };

    explicit SettingsModel(Hooks hooks = defaultHooks());
    ~SettingsModel();
    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;

    static Hooks defaultHooks();

    // Every change of what the rows show (local copy, alert, counter, sheets).
    Published<int> revision {0};

    const std::optional<SettingsStruct>& localSettings() const { return local_; }

    // ---- Loading and saving ----
    void loadSettings();
    // Saves one field of the local copy into the record the copy was loaded from. When the
    // selection moved to another record since, nothing is written and the copy is reloaded.
    template <class T> void updateSetting(T SettingsStruct::*field)
    {
        updateWith([field](SettingsStruct& record, const SettingsStruct& local) { record.*field = local.*field; });
    }
    // Loads and follows the refresh notifications until disappear().
    void appear();
    void disappear();
    // The engine's selected index, 0 without an engine.
    int selectedIndex() const;
    // The selected record of the process-wide array (none when the index is outside it).
    std::optional<std::size_t> selectedRecordIndex() const;

    // ---- Bindings ----
    double maxAllowedDrop() const;
    double allowedChargeDrop() const;
    void setAllowedChargeDrop(double value);
    bool disableDeviceCheck() const;
    void setDisableDeviceCheck(bool value);
    bool completeDarkMode() const;
    void setCompleteDarkMode(bool value);
    bool halfPowerModeOnly() const;
    void setHalfPowerModeOnly(bool value);
    bool bufferedDischargeWhilePaused() const;
    void setBufferedDischargeWhilePaused(bool value);
    bool soundAlarmWhenTargetReached() const;
    void setSoundAlarmWhenTargetReached(bool value);
    enum class SchedulerField { estimationBuffer, graceTime, baseEnforcementWindow };
    double schedulerValue(SchedulerField field) const;
    void setSchedulerValue(SchedulerField field, double value);
    void setDataPassthroughMode(DataPassthroughMode mode);
    bool canUseDataPassthrough() const;
    bool showsHalfPowerCard() const;
    bool soundAlarmModeActive() const;
    bool engineRunning() const;
    bool bleConnected() const;

    // Application preferences.
    int chargeLimitStep() const;
    void setChargeLimitStep(int step);

    // The power input lines: the first always, the advice only with buffered discharge over a magnetic connector.
    QString powerInputText() const;
    std::optional<QString> powerInputAdvice() const;

    // ---- The screen's alert ----
    struct Alert {
        QString title;
        QString message;
    };
    std::optional<Alert> pendingAlert() const { return alert_; }
    void dismissAlert();

    // ---- Hidden sections ----
    bool debugSectionUnlocked() const;
    bool secretSettingsUnlocked() const;
    enum class HeldHeader { support, logs };
    // The pressing state of a header: true when the press begins, false when it ends or moves away.
    void handleLongPressChange(bool pressing, HeldHeader header);
    int longPressSeconds() const { return longPressSeconds_; }
    // The header's text: its title, or the countdown in the last five seconds of the hold.
    QString headerText(HeldHeader header) const;
    static QString headerTitle(HeldHeader header);
    bool headerCountingDown() const { return longPressSeconds_ >= 5; }
    void unlockDebugSection();
    void unlockSecretSettings();

    // Set by the secret unlock; the screen opens the panel and lowers it.
    bool showingSecretSettings = false;

private:
    void updateWith(const std::function<void(SettingsStruct&, const SettingsStruct&)>& copy);
    void changed();
    void longPressTick(HeldHeader header);

    Hooks hooks_;
    std::optional<SettingsStruct> local_;
    std::optional<std::size_t> loadedIndex_;
    std::optional<QUuid> loadedAddress_;
    std::optional<Alert> alert_;
    std::vector<ObserverToken> observers_;
    int longPressSeconds_ = 0;
    std::shared_ptr<Timer> longPressTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The settings screen's site links and texts.
namespace SettingsTexts {
QString dashboardAddressWithoutScheme();
QString versionLine(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
} // namespace SettingsTexts

} // namespace voltaro
