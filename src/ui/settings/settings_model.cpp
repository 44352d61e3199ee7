#include "ui/settings/settings_model.h"

#include "battery/battery_manager.h"
#include "battery/data_passthrough_mode.h"
#include "battery/sound_notification_manager.h"
#include "ble/ble_manager.h"
#include "ble/dongle_identity.h"
#include "common/app_preferences.h"
#include "common/global_helpers.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_commands_services.h"
#include "fleet/fleet_endpoint.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

std::shared_ptr<ControlEngine> currentEngine()
{
    return MainEngineService::currentEngine();
}

BLEManager* bleManager()
{
    return AppContext::current().find<BLEManager>();
}

QString number(std::int64_t value)
{
    return QString::number(value);
}

} // namespace

SettingsModel::Hooks SettingsModel::defaultHooks()
{
    Hooks h;
    h.selectedDevice = []() -> std::optional<int> {
        if (auto engine = currentEngine())
            return engine->currentSelectedDevice;
        return std::nullopt;
    };
    h.activeLimit = []() -> std::optional<int> {
        if (auto engine = currentEngine())
            return engine->getActiveLimit();
        return std::nullopt;
    };
    h.engineRunning = [] {
        auto engine = currentEngine();
        return engine && engine->controlEngineRunning.get();
    };
    h.bleConnected = [] {
        auto* ble = bleManager();
        return ble && ble->isBLEConnected.get();
    };
    h.peripheralConnected = [] {
        auto* ble = bleManager();
        const auto peripheral = ble ? ble->blePeripheral.get() : nullptr;
        return peripheral && peripheral->state() == BlePeripheralState::connected;
    };
    h.sendCommand = [](const QString& command) {
        auto* ble = bleManager();
        if (!ble || !ble->messageSender)
            return false;
        ble->messageSender->enqueueMessage(command, false);
        return true;
    };
    h.applyStoredPowerMode = [] {
        auto engine = currentEngine();
        if (!engine)
            return false;
        CommandLayerServices::shared().applyStoredPowerMode(*engine, true);
        return true;
    };
    h.disableSoundAlarm = [] { SoundNotificationManager::shared().disableAlarm(); };
    h.showAlarmWarningIfNeeded = [] { SoundNotificationManager::shared().showAlarmWarningIfNeeded(); };
    h.checkForTargetReached = [] { SoundNotificationManager::shared().checkForTargetReached(); };
    h.setDataPassthroughMode = [](DataPassthroughMode mode) {
        auto engine = currentEngine();
        if (!engine)
            return false;
        engine->setDataPassthroughMode(mode, QStringLiteral("user_settings"));
        return true;
    };
    h.powerPort = [] { return BatteryManager::shared().selectedHostPowerPort(); };
    return h;
}

SettingsModel::SettingsModel(Hooks hooks)
    : hooks_(std::move(hooks))
{
}

SettingsModel::~SettingsModel()
{
    *alive_ = false;
    if (longPressTimer_)
        longPressTimer_->invalidate();
}

void SettingsModel::changed()
{
    revision.set(revision.get() + 1);
}

int SettingsModel::selectedIndex() const
{
    if (hooks_.selectedDevice)
        if (const auto index = hooks_.selectedDevice())
            return *index;
    return 0;
}

std::optional<std::size_t> SettingsModel::selectedRecordIndex() const
{
    const int index = selectedIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= SettingsStore::shared().settings().size())
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

// ---- Loading and saving ----

void SettingsModel::loadSettings()
{
    auto& store = SettingsStore::shared();
    if (store.settings().empty()) {
        consoleLine(QStringLiteral("SettingsView: Settings array is empty, creating defaults"));
        store.setSettings(store.createDefaultSettings());
    }
    const bool hasEngine = hooks_.selectedDevice && hooks_.selectedDevice().has_value();
    const auto& settings = store.settings();
    std::optional<std::size_t> index;
    if (hasEngine) {
        const int selected = selectedIndex();
        if (selected >= 0 && static_cast<std::size_t>(selected) < settings.size())
            index = static_cast<std::size_t>(selected);
    } else if (!settings.empty()) {
        index = 0;
    }
    if (index) {
        local_ = settings[*index];
        consoleLine(QStringLiteral("SettingsView: Loaded settings for device ") + QString::number(*index));
    } else {
        consoleLine(QStringLiteral("SettingsView: Invalid device index ") + QString::number(selectedIndex())
            + QStringLiteral(", using index 0"));
        if (!settings.empty()) {
            index = 0;
            local_ = settings[0];
            consoleLine(QStringLiteral("SettingsView: Loaded settings for device 0 (fallback)"));
        } else {
            consoleLine(QStringLiteral("SettingsView: ERROR - Settings array still empty after creating defaults"));
        }
    }
    if (index) {
        loadedIndex_ = index;
        loadedAddress_ = local_->deviceAddress;
    }
    changed();
}

void SettingsModel::updateWith(const std::function<void(SettingsStruct&, const SettingsStruct&)>& copy)
{
    if (!local_)
        return;
    auto& store = SettingsStore::shared();
    const int index = selectedIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= store.settings().size())
        return;
    const auto target = static_cast<std::size_t>(index);
    // The copy belongs to the record it was loaded from: when the selection moved on (another
    // dongle, or the array changed under it), writing would put this dongle's value into another's
    // record. The change is dropped and the screen shows the selected record instead.
    if (loadedIndex_ != target || store.settings()[target].deviceAddress != loadedAddress_) {
        loadSettings();
        return;
    }
    const SettingsStruct local = *local_;
    store.modify(target, [&](SettingsStruct& record) { copy(record, local); });
    local_ = store.settings()[target];
    store.saveSettings(store.settings());
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    consoleLine(QStringLiteral("SettingsView: Updated and saved settings for device ") + QString::number(target));
    changed();
}

void SettingsModel::appear()
{
    loadSettings();
    observers_.clear();
    auto& center = NotificationCenter::shared();
    observers_.push_back(center.addObserver(
        Notifications::settingsStateNeedsRefresh,
        [this](const Notification&) {
            consoleLine(QStringLiteral(
                "SettingsView: Received settingsStateNeedsRefresh notification. Reloading local settings."));
            loadSettings();
        },
        NotificationCenter::Delivery::Queued));
    for (const auto& name : {Notifications::didUpdateVoltaroSettings, Notifications::chargeLimitChangedExternally})
        observers_.push_back(center.addObserver(
            name, [this](const Notification&) { loadSettings(); }, NotificationCenter::Delivery::Queued));
}

void SettingsModel::disappear()
{
    observers_.clear();
}

// ---- Bindings ----

double SettingsModel::maxAllowedDrop() const
{
    std::optional<int> limit;
    if (hooks_.activeLimit)
        limit = hooks_.activeLimit();
    if (!limit && local_)
        limit = static_cast<int>(local_->chargeLimit);
    if (!limit)
        return 20;
    return std::min(std::max(*limit - 10, 0), 50);
}

double SettingsModel::allowedChargeDrop() const
{
    return std::min(maxAllowedDrop(), local_ ? static_cast<double>(local_->allowedChargeDrop) : 5.0);
}

void SettingsModel::setAllowedChargeDrop(double value)
{
    if (!local_)
        return;
    double v = std::isnan(value) ? 0 : std::max(value, 0.0);
    v = std::round(std::min(v, maxAllowedDrop()));
    const auto drop = static_cast<std::int64_t>(v);
    if (drop == local_->allowedChargeDrop)
        return;
    local_->allowedChargeDrop = drop;
    updateSetting(&SettingsStruct::allowedChargeDrop);
}

bool SettingsModel::disableDeviceCheck() const
{
    return local_ && local_->disableDeviceCheck;
}

void SettingsModel::setDisableDeviceCheck(bool value)
{
    if (!local_)
        return;
    local_->disableDeviceCheck = value;
    updateSetting(&SettingsStruct::disableDeviceCheck);
}

bool SettingsModel::completeDarkMode() const
{
    return local_ && local_->completeDarkMode;
}

void SettingsModel::setCompleteDarkMode(bool value)
{
    if (!local_)
        return;
    if (const auto index = selectedRecordIndex(); index && value) {
        const QString type = SettingsStore::shared().settings()[*index].deviceType.toLower();
        if (type == QLatin1String("ffe0") || type == QLatin1String("ffd0")) {
            alert_ = Alert {QStringLiteral("Not supported"),
                QStringLiteral("Complete Dark Mode is not available on Pioneer Edition devices.")};
            local_->completeDarkMode = true;
            changed();
            // The switch springs back after the change that turned it on has been drawn.
            MainQueue::post([this, alive = alive_] {
                if (!*alive || !local_)
                    return;
                local_->completeDarkMode = false;
                changed();
            });
            return;
        }
    }
    local_->completeDarkMode = value;
    updateSetting(&SettingsStruct::completeDarkMode);
    if (bleConnected() && hooks_.sendCommand)
        hooks_.sendCommand(QStringLiteral("AT+STLH") + (value ? QStringLiteral("1") : QStringLiteral("0")));
}

bool SettingsModel::halfPowerModeOnly() const
{
    return local_ && local_->halfPowerModeOnly;
}

void SettingsModel::setHalfPowerModeOnly(bool value)
{
    if (!local_ || local_->halfPowerModeOnly == value)
        return;
    if (value) {
        local_->lastPowerModeBeforeHalfOnly = local_->powerDeliveryMode.value();
        consoleLine(QStringLiteral("SettingsView: Saving current power mode ")
            + number(local_->lastPowerModeBeforeHalfOnly) + QStringLiteral(" before enabling Half Power mode only"));
        local_->powerDeliveryMode = 3;
        consoleLine(QStringLiteral("SettingsView: Instantly applying Half Power mode (rawValue 3)"));
    } else if (local_->powerDeliveryMode.value() == 3) {
        local_->powerDeliveryMode = local_->lastPowerModeBeforeHalfOnly;
        consoleLine(QStringLiteral("SettingsView: Instantly restoring power mode to ")
            + number(local_->lastPowerModeBeforeHalfOnly) + QStringLiteral(" after disabling Half Power mode only"));
    }
    local_->halfPowerModeOnly = value;
    // The remembered and the current mode are saved with the flag, as one change.
    updateWith([](SettingsStruct& record, const SettingsStruct& local) {
        record.lastPowerModeBeforeHalfOnly = local.lastPowerModeBeforeHalfOnly;
        record.powerDeliveryMode = local.powerDeliveryMode.value();
        record.halfPowerModeOnly = local.halfPowerModeOnly;
    });
    if (hooks_.peripheralConnected && hooks_.peripheralConnected()) {
        if (hooks_.applyStoredPowerMode)
            hooks_.applyStoredPowerMode();
        consoleLine(QStringLiteral("SettingsView: Sent BLE command to apply power mode change"));
    } else {
        consoleLine(QStringLiteral("SettingsView: BLE not connected - mode will be applied on next connection"));
    }
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
}

bool SettingsModel::bufferedDischargeWhilePaused() const
{
    return local_ && local_->bufferedDischargeWhilePaused;
}

void SettingsModel::setBufferedDischargeWhilePaused(bool value)
{
    if (!local_)
        return;
    if (value) {
        const auto index = selectedRecordIndex();
        if (!index)
            return;
        const auto& record = SettingsStore::shared().settings()[*index];
        if (!record.hasPowerDeliveryCapability && !isPowerDeliveryDeviceType(record.deviceType))
            return;
    }
    local_->bufferedDischargeWhilePaused = value;
    updateSetting(&SettingsStruct::bufferedDischargeWhilePaused);
    NotificationCenter::shared().post(Notifications::bufferedDischargeModeChanged, UserInfo {{"enabled", value}});
}

bool SettingsModel::soundAlarmWhenTargetReached() const
{
    return local_ && local_->soundAlarmWhenTargetReached;
}

void SettingsModel::setSoundAlarmWhenTargetReached(bool value)
{
    if (!local_)
        return;
    local_->soundAlarmWhenTargetReached = value;
    updateSetting(&SettingsStruct::soundAlarmWhenTargetReached);
    if (!value) {
        if (hooks_.disableSoundAlarm)
            hooks_.disableSoundAlarm();
        return;
    }
    if (hooks_.showAlarmWarningIfNeeded)
        hooks_.showAlarmWarningIfNeeded();
    MainQueue::after(0.1, [check = hooks_.checkForTargetReached] {
        consoleLine(QStringLiteral("SoundNotificationManager: forceCheck() called"));
        if (check)
            check();
    });
}

namespace {

std::int64_t SettingsStruct::*schedulerMember(SettingsModel::SchedulerField field)
{
    switch (field) {
    case SettingsModel::SchedulerField::estimationBuffer:
        return &SettingsStruct::schedulerEstimationBuffer;
    case SettingsModel::SchedulerField::graceTime:
        return &SettingsStruct::schedulerGraceTime;
    case SettingsModel::SchedulerField::baseEnforcementWindow:
        break;
    }
    return &SettingsStruct::schedulerBaseEnforcementWindow;
}

} // namespace

double SettingsModel::schedulerValue(SchedulerField field) const
{
    if (!local_) {
        switch (field) {
        case SchedulerField::estimationBuffer:
            return 300;
        case SchedulerField::graceTime:
            return 3600;
        case SchedulerField::baseEnforcementWindow:
            return 28800;
        }
    }
    const auto stored = (*local_).*schedulerMember(field);
    if (field == SchedulerField::baseEnforcementWindow && stored == 0)
        return 28800;
    return static_cast<double>(stored);
}

void SettingsModel::setSchedulerValue(SchedulerField field, double value)
{
    if (!local_ || !std::isfinite(value))
        return;
    const auto member = schedulerMember(field);
    (*local_).*member = static_cast<std::int64_t>(std::trunc(value));
    updateSetting(member);
}

bool SettingsModel::canUseDataPassthrough() const
{
    return (deviceCapabilities() & 0x1) != 0;
}

void SettingsModel::setDataPassthroughMode(DataPassthroughMode mode)
{
    if (!canUseDataPassthrough()) {
        consoleLine(
            QStringLiteral("SettingsView: data passthrough mode change ignored - device lacks CAPA_ANDROID_AUTO"));
        return;
    }
    if (hooks_.setDataPassthroughMode)
        hooks_.setDataPassthroughMode(mode);
    changed();
}

bool SettingsModel::showsHalfPowerCard() const
{
    return local_ && isPowerDeliveryDeviceType(local_->deviceType);
}

bool SettingsModel::engineRunning() const
{
    return hooks_.engineRunning && hooks_.engineRunning();
}

bool SettingsModel::bleConnected() const
{
    return hooks_.bleConnected && hooks_.bleConnected();
}

bool SettingsModel::soundAlarmModeActive() const
{
    return local_ && local_->soundAlarmWhenTargetReached && !engineRunning();
}

int SettingsModel::chargeLimitStep() const
{
    return AppPreferencesManager::shared().preferences.get().chargeLimitStep();
}

void SettingsModel::setChargeLimitStep(int step)
{
    if (step < 1 || step > 10 || step == chargeLimitStep())
        return;
    auto& manager = AppPreferencesManager::shared();
    auto preferences = manager.preferences.get();
    preferences.desktopChargeLimitStep = step;
    manager.preferences.set(preferences);
    manager.save();
    changed();
}

QString SettingsModel::powerInputText() const
{
    const auto port = hooks_.powerPort ? hooks_.powerPort() : std::nullopt;
    if (!port)
        return QStringLiteral("Computer power input: Unavailable");
    switch (*port) {
    case SelectedPowerPort::usbC:
        return QStringLiteral("Computer power input: USB-C");
    case SelectedPowerPort::magneticConnector:
        return QStringLiteral("Computer power input: MagSafe");
    case SelectedPowerPort::acAdapter:
        break;
    }
    return QStringLiteral("Computer power input: AC adapter");
}

std::optional<QString> SettingsModel::powerInputAdvice() const
{
    if (!local_ || !local_->bufferedDischargeWhilePaused || !hooks_.powerPort
        || hooks_.powerPort() != SelectedPowerPort::magneticConnector)
        return std::nullopt;
    return QStringLiteral("Use USB-C for Buffered Discharge.");
}

void SettingsModel::dismissAlert()
{
    alert_.reset();
    changed();
}

// ---- Hidden sections ----

bool SettingsModel::debugSectionUnlocked() const
{
    const auto index = selectedRecordIndex();
    return index && SettingsStore::shared().settings()[*index].debugSectionUnlocked;
}

bool SettingsModel::secretSettingsUnlocked() const
{
    const auto index = selectedRecordIndex();
    return index && SettingsStore::shared().settings()[*index].secretSettingsUnlocked;
}

QString SettingsModel::headerText(HeldHeader header) const
{
    if (longPressSeconds_ >= 5)
        return QStringLiteral("🔓 ") + QString::number(10 - longPressSeconds_) + QStringLiteral("s...");
    return headerTitle(header);
}

QString SettingsModel::headerTitle(HeldHeader header)
{
    return header == HeldHeader::support ? QStringLiteral("💬 Support") : QStringLiteral("📋 Debug");
}

void SettingsModel::handleLongPressChange(bool pressing, HeldHeader header)
{
    if (longPressTimer_)
        longPressTimer_->invalidate();
    longPressTimer_.reset();
    longPressSeconds_ = 0;
    if (pressing)
        longPressTimer_ = Timer::scheduled(1.0, true, [this, header, alive = alive_] {
            if (*alive)
                longPressTick(header);
        });
    changed();
}

void SettingsModel::longPressTick(HeldHeader header)
{
    ++longPressSeconds_;
    if (longPressSeconds_ < 10) {
        changed();
        return;
    }
    if (longPressTimer_)
        longPressTimer_->invalidate();
    longPressTimer_.reset();
    longPressSeconds_ = 0;
    if (header == HeldHeader::support)
        unlockDebugSection();
    else
        unlockSecretSettings();
    changed();
}

void SettingsModel::unlockDebugSection()
{
    const auto index = selectedRecordIndex();
    if (!index)
        return;
    auto& store = SettingsStore::shared();
    store.modify(*index, [](SettingsStruct& s) { s.debugSectionUnlocked = true; });
    store.saveSettings(store.settings());
    if (hooks_.successHaptic)
        hooks_.successHaptic();
    VoltaroLogger::important(
        QStringLiteral("🔓 Debug section unlocked via long-press on Support title"), LogCategory::app);
}

void SettingsModel::unlockSecretSettings()
{
    const auto index = selectedRecordIndex();
    if (!index)
        return;
    auto& store = SettingsStore::shared();
    store.modify(*index, [](SettingsStruct& s) { s.secretSettingsUnlocked = true; });
    store.saveSettings(store.settings());
    showingSecretSettings = true;
    if (hooks_.successHaptic)
        hooks_.successHaptic();
    VoltaroLogger::important(QStringLiteral("🔓 Secret settings unlocked via long-press"), LogCategory::app);
}

namespace SettingsTexts {

QString dashboardAddressWithoutScheme()
{
    return FleetEndpoint::current().host + QStringLiteral("/fleet");
}

QString versionLine(const std::optional<QString>& shortVersion, const std::optional<QString>& build)
{
    const QString line = QStringLiteral("Voltaro v") + shortVersion.value_or(QStringLiteral("Unknown"));
    return build ? line + QStringLiteral(" (") + *build + QStringLiteral(")") : line;
}

} // namespace SettingsTexts

} // namespace voltaro
