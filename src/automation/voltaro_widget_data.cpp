/*
 * Builds the snapshot a widget shows, converts it to and from JSON, and decides when to publish
 * it. The snapshot draws on the battery, the running engine and the selected settings record. The
 * manager remembers the last snapshot written, and the disconnected and verifying paths use it to
 * skip repeats, while a refresh writes each time and updates it. Engine stops, settings changes
 * and app activation enter through the handlers at the end. The write and reload steps only log
 * here.
 */
#include "automation/voltaro_widget_data.h"

#include "automation/automation_orchestration.h"
#include "battery/battery_manager.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/system/app_state.h"

namespace voltaro {

namespace {

using Json = nlohmann::json;

// The selected device: the engine's, or the first without one.
int selectedIndex()
{
    const auto engine = AutomationOrchestration::shared().controlEngine();
    return engine ? engine->currentSelectedDevice : 0;
}

// Null when the index is outside the list, for example with no engine and no stored devices, where
// index 0 meets an empty list. The pointer leads into the store's own list, so use it at once and
// do not keep it across a settings change.
const SettingsStruct* selectedRecord()
{
    const int index = selectedIndex();
    const auto& settings = SettingsStore::shared().settings();
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return nullptr;
    return &settings[static_cast<std::size_t>(index)];
}

bool widgetsEnabled()
{
    // Without a selected record widgets count as disabled.
    const SettingsStruct* record = selectedRecord();
    return record && record->widgetsEnabled;
}

QString appStateWord()
{
    switch (AppStateService::shared().applicationState()) {
    case ApplicationState::active:
        return QStringLiteral("ACTIVE");
    case ApplicationState::background:
        return QStringLiteral("BACKGROUND");
    case ApplicationState::inactive:
        break;
    }
    return QStringLiteral("INACTIVE");
}

void printStatusLine(bool connected, int battery, const QString& deviceName)
{
    // The device name is filled in last, so a "%1" inside a name is printed as it is and not taken
    // for a placeholder.
    consoleLine(QStringLiteral("🔍 WIDGET UPDATE: App state: %1, Connected: %2, Battery: %3%, Device: %4")
                    .arg(appStateWord(), connected ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(battery)
                    .arg(deviceName));
}

void printWidgetsDisabled()
{
    consoleLine(QStringLiteral("📱 WidgetManager: Widgets disabled - skipping update"));
}

// Gives nothing both for a missing key and for a value of the wrong type; a caller that must tell
// them apart asks json.contains first. Checking the type beforehand keeps get from throwing on a
// mismatch.
template <class T> std::optional<T> read(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end())
        return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean())
            return std::nullopt;
    } else if constexpr (std::is_same_v<T, int>) {
        // Stricter than the double case: 80.0 is refused as an int, while a plain 12 is accepted
        // as a double.
        if (!it->is_number_integer())
            return std::nullopt;
    } else if constexpr (std::is_same_v<T, double>) {
        if (!it->is_number())
            return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            return std::nullopt;
    }
    return it->get<T>();
}

} // namespace

// Unset optionals are left out, not written as null, because fromJson refuses a key that is
// present with a null value.
Json VoltaroWidgetData::toJson() const
{
    Json json;
    json["batteryLevel"] = batteryLevel;
    json["targetLevel"] = targetLevel;
    json["isCharging"] = isCharging;
    json["watts"] = watts;
    json["deviceName"] = deviceName.toStdString();
    json["isConnected"] = isConnected;
    if (estimatedMinutes)
        json["estimatedMinutes"] = *estimatedMinutes;
    json["schedulerActive"] = schedulerActive;
    // Stored as seconds from the platform's reference date; fromJson must read it back with the
    // matching fromReferenceSeconds.
    if (nextScheduleTime)
        json["nextScheduleTime"] = nextScheduleTime->timeIntervalSinceReferenceDate();
    if (pauseReason)
        json["pauseReason"] = pauseReason->toStdString();
    json["temperature"] = temperature;
    if (statusMessage)
        json["statusMessage"] = statusMessage->toStdString();
    return json;
}

// All or nothing: one missing or mistyped required field rejects the whole object, so a caller
// never gets a half-filled snapshot. Unknown keys are ignored.
std::optional<VoltaroWidgetData> VoltaroWidgetData::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto battery = read<int>(json, "batteryLevel");
    const auto target = read<int>(json, "targetLevel");
    const auto charging = read<bool>(json, "isCharging");
    const auto watts = read<double>(json, "watts");
    const auto name = read<std::string>(json, "deviceName");
    const auto connected = read<bool>(json, "isConnected");
    const auto scheduler = read<bool>(json, "schedulerActive");
    const auto temperature = read<double>(json, "temperature");
    // These test whether a value was read, not what it is, so a battery level of 0, a false flag
    // and an empty name all pass.
    if (!battery || !target || !charging || !watts || !name || !connected || !scheduler || !temperature)
        return std::nullopt;
    VoltaroWidgetData data;
    data.batteryLevel = *battery;
    data.targetLevel = *target;
    data.isCharging = *charging;
    data.watts = *watts;
    data.deviceName = QString::fromStdString(*name);
    data.isConnected = *connected;
    data.schedulerActive = *scheduler;
    data.temperature = *temperature;
    // An optional that is present must have its type.
    if (json.contains("estimatedMinutes") && !(data.estimatedMinutes = read<int>(json, "estimatedMinutes")))
        return std::nullopt;
    if (json.contains("nextScheduleTime")) {
        const auto seconds = read<double>(json, "nextScheduleTime");
        if (!seconds)
            return std::nullopt;
        data.nextScheduleTime = Date::fromReferenceSeconds(*seconds);
    }
    // Each key is paired with a pointer to the field it fills, so the copied pairs still write
    // into `data`. An absent key leaves its field unset.
    for (auto [key, field] : {std::pair {"pauseReason", &data.pauseReason}, {"statusMessage", &data.statusMessage}}) {
        if (!json.contains(key))
            continue;
        const auto text = read<std::string>(json, key);
        if (!text)
            return std::nullopt;
        *field = QString::fromStdString(*text);
    }
    return data;
}

VoltaroWidgetData VoltaroWidgetData::disconnected()
{
    // The member defaults are the disconnected state, so changing a default changes what is
    // published and what repeats are compared with.
    return VoltaroWidgetData {};
}

// Fields not set here keep their defaults, so target, watts and device name do not reflect the
// device being verified.
VoltaroWidgetData VoltaroWidgetData::verifying(int batteryLevel, bool isCharging)
{
    VoltaroWidgetData data;
    data.batteryLevel = batteryLevel;
    data.isCharging = isCharging;
    data.statusMessage = QStringLiteral("Verifying device...");
    return data;
}

VoltaroWidgetDataManager& VoltaroWidgetDataManager::shared()
{
    auto& context = AppContext::current();
    // Prefers the object already registered under the publisher interface, so users of the
    // interface and of this class share one manager and one lastWrittenData_. If none is
    // registered, or it is of another class, the context's own instance serves.
    if (auto* registered = dynamic_cast<VoltaroWidgetDataManager*>(context.find<WidgetDataPublisher>()))
        return *registered;
    return context.get<VoltaroWidgetDataManager>();
}

// `force` passes over both the widgets setting and the repeat check. handleSettingsUpdate needs
// that: it clears the widget just after widgets were turned off, when an unforced call would stop
// at the first check.
void VoltaroWidgetDataManager::publishDisconnectedState(bool force)
{
    const VoltaroWidgetData data = VoltaroWidgetData::disconnected();
    if (!force && !widgetsEnabled())
        return printWidgetsDisabled();
    printStatusLine(false, 0, data.deviceName);
    if (!force && lastWrittenData_ == data)
        return;
    // Remembered only after a successful write, so a failed one is not mistaken for a repeat and
    // the next call tries again.
    if (writeWidgetData(data))
        lastWrittenData_ = data;
    requestTimelineReload(force);
}

void VoltaroWidgetDataManager::publishVerifyingState()
{
    auto& battery = BatteryManager::shared();
    const int level = battery.batteryLevel();
    const VoltaroWidgetData data = VoltaroWidgetData::verifying(level, battery.isCharging());
    // There is no forced form here: a disabled widget never receives the verifying state.
    if (!widgetsEnabled())
        return printWidgetsDisabled();
    printStatusLine(false, data.batteryLevel, data.deviceName);
    // The battery level and charging flag are part of the comparison, so a move from 54 to 55 %
    // during verification is published again.
    if (lastWrittenData_ == data)
        return;
    if (writeWidgetData(data))
        lastWrittenData_ = data;
    requestTimelineReload(false);
}

// Does not look at the widgets setting itself; the two handlers below check it before they call.
// There is no repeat check either, so calling it twice writes twice.
void VoltaroWidgetDataManager::refreshWidgetData()
{
    auto& battery = BatteryManager::shared();
    VoltaroWidgetData data;
    data.batteryLevel = battery.batteryLevel();
    data.isCharging = battery.isCharging();
    auto& orchestration = AutomationOrchestration::shared();
    const auto engine = orchestration.controlEngine();
    if (engine) {
        data.watts = engine->watts.get();
        data.targetLevel = engine->getActiveLimit();
        // Without an active scheduler both schedule fields keep their defaults.
        if (const auto& scheduler = EngineProcessState::shared().activeChargingScheduler) {
            data.schedulerActive = scheduler->schedulerActive();
            data.nextScheduleTime = scheduler->findNextSchedule(false, 0, true);
        }
    } else {
        data.watts = 0;
        data.targetLevel = 80;
        // Verification takes precedence over scanning when both are running. With neither, the
        // message stays unset.
        if (orchestration.deviceCheckerRunning())
            data.statusMessage = QStringLiteral("Verifying device...");
        else if (orchestration.scannerSessionRunning())
            data.statusMessage = QStringLiteral("Scanning...");
    }
    // Without an engine this is the first stored device, so its name and limit can appear while
    // nothing is connected.
    if (const SettingsStruct* record = selectedRecord()) {
        data.deviceName = record->deviceName;
        if (data.targetLevel == 80)
            data.targetLevel = static_cast<int>(record->chargeLimit);
    }
    // Connected means here that an engine exists; the state of the Bluetooth link is not
    // consulted.
    data.isConnected = engine != nullptr;
    printStatusLine(data.isConnected, data.batteryLevel, data.deviceName);
    if (writeWidgetData(data))
        lastWrittenData_ = data;
    consoleLine(QStringLiteral("🔍 MAIN APP: Triggering widget timeline refresh"));
}

bool VoltaroWidgetDataManager::writeWidgetData(const VoltaroWidgetData& data)
{
    // Nothing is stored on the desktop. Reporting success still matters: it lets the callers
    // update lastWrittenData_, on which their repeat checks depend.
    consoleLine(QStringLiteral("💻 MAIN APP: Widget data update skipped on desktop: %1 - %2%")
                    .arg(data.deviceName)
                    .arg(data.batteryLevel));
    return true;
}

// The force argument is unnamed because it has no effect here.
void VoltaroWidgetDataManager::requestTimelineReload(bool)
{
    consoleLine(QStringLiteral("🔍 MAIN APP: Triggering widget timeline refresh"));
}

void VoltaroWidgetDataManager::handleControlEngineStopped()
{
    const auto engine = AutomationOrchestration::shared().controlEngine();
    // A stop is ignored while the current engine is running. With no engine, or one that has
    // stopped, the disconnected state goes out unforced, so it respects the widgets setting and is
    // skipped as a repeat.
    if (engine && engine->controlEngineRunning.get())
        return;
    publishDisconnectedState(false);
}

void VoltaroWidgetDataManager::handleSettingsUpdate()
{
    // Without a selected record there is no setting to follow, so the widget is left as it is,
    // neither refreshed nor cleared.
    const SettingsStruct* record = selectedRecord();
    if (!record)
        return;
    if (record->widgetsEnabled) {
        consoleLine(QStringLiteral("📱 WidgetManager: Widgets enabled in settings - refreshing data"));
        refreshWidgetData();
    } else {
        consoleLine(QStringLiteral("📱 WidgetManager: Widgets disabled in settings - clearing data"));
        publishDisconnectedState(true);
    }
}

void VoltaroWidgetDataManager::handleAppDidBecomeActive()
{
    // Returns without a log line, unlike the publish methods, which report that widgets are
    // disabled.
    if (!widgetsEnabled())
        return;
    consoleLine(QStringLiteral("📱 WidgetManager: App became active - refreshing widget data"));
    refreshWidgetData();
}

} // namespace voltaro
