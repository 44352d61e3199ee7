/*
 * Records an external battery's charging into a power profile of the selected device, one point
 * per stretch of time. A start request appends an empty point and sets up a repeating timer; each
 * tick overwrites the current point with the latest readings, and at a boundary the store is saved
 * and the next point appended. The mode lives in the shared process state and the timer and
 * counters in the engine, while the profile and point index live in a record shared with the
 * timer. Recording ends on request, when the point is gone, or when power drops too low.
 */
#include "engine/events/external_battery_recorder.h"

#include "common/global_helpers.h"
#include "common/last_stat_reading.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/events/event_support.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_scheduler.h"
#include "platform/runtime/notification_center.h"

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;

// Returns a reference, so assigning to the call changes the process-wide mode.
int& recordingMode()
{
    return EngineProcessState::shared().externalBatteryRecordingMode;
}

// The profile's point list, or null when the selected device or the profile is gone.
std::vector<ChargeStruct>* profileData(SettingsStruct& record, std::size_t profile)
{
    if (profile >= record.devicePowerProfiles.size())
        return nullptr;
    // Points into the record, so it is used only inside the modify callback that supplied that
    // record.
    return &record.devicePowerProfiles[profile].data;
}

// Appends an empty point to the profile; its index, or none when the profile is gone.
std::optional<std::size_t> appendPoint(ControlEngine& engine, std::size_t profile)
{
    if (!engine.hasValidSelectedDevice())
        return std::nullopt;
    // Filled from inside the callback; it stays empty when the profile is missing, which is how
    // callers learn that nothing was appended.
    std::optional<std::size_t> index;
    SettingsStore::shared().modify(static_cast<std::size_t>(engine.currentSelectedDevice), [&](SettingsStruct& record) {
        if (auto* data = profileData(record, profile)) {
            data->push_back(ChargeStruct {});
            index = data->size() - 1;
        }
    });
    return index;
}

// Also posts the chart refresh, so a tick that stops early need not post its own.
void stopRecording(ControlEngine& engine)
{
    recordingMode() = 0;
    events::invalidate(engine.externalBatteryTimer);
    NotificationCenter::shared().post(Notifications::refreshExternalChargingChart);
}

struct RecorderState {
    std::size_t profile = 0;
    std::size_t point = 0; // the point this minute writes into: the one the recorder appended
};

void tick(ControlEngine& engine, RecorderState& recorder)
{
    // A mode other than 0 or 1 pauses: the timer keeps firing, but neither the point nor the
    // counters move.
    if (recordingMode() != 1)
        return;
    const auto& scheduler = EngineProcessState::shared().activeChargingScheduler;
    // Seconds since the current point began: at counter 125 with 2 minutes done it is 125 - 2 * 60
    // = 5. The minute count rises once per kSecondsPerPoint, so that constant and the 60 must
    // agree.
    const std::int64_t secondsIntoPoint
        = engine.secondsCounter - static_cast<std::int64_t>(engine.externalBatteryMinutes) * 60;
    bool written = false;
    if (engine.hasValidSelectedDevice())
        SettingsStore::shared().modify(
            static_cast<std::size_t>(engine.currentSelectedDevice), [&](SettingsStruct& record) {
                auto* data = profileData(record, recorder.profile);
                // The index is checked on each tick because the list can shrink between ticks;
                // writing through an old index would go past its end.
                if (!data || recorder.point >= data->size())
                    return;
                ChargeStruct& point = (*data)[recorder.point];
                point.duration = secondsIntoPoint;
                // Without a scheduler, energy and average power are recorded as zero, while
                // current and voltage still come from the telemetry.
                point.wattHours = scheduler ? scheduler->wattHours() : 0.0;
                point.watts = scheduler ? scheduler->avgWatts() : 0.0;
                // The dongle's last telemetry, as it stands for the whole process.
                point.amps = LastStatReading::shared().amps;
                point.volts = LastStatReading::shared().volts;
                point.thermalLevel = -1;
                written = true;
            });
    // The profile or the point was removed under the recording (the list was edited): stop.
    if (!written) {
        VoltaroLogger::important(
            QStringLiteral("startExternalBatteryTimeCounter: profile gone - recording stopped"), kControl);
        stopRecording(engine);
        return;
    }
    NotificationCenter::shared().post(Notifications::refreshExternalChargingChart);

    // Moves on only after the write, so the first tick of a recording stores a duration of 0.
    ++engine.secondsCounter;
    if (engine.secondsCounter % ExternalBatteryRecorder::kSecondsPerPoint == 0) {
        ++engine.externalBatteryMinutes;
        auto& store = SettingsStore::shared();
        // Saved before the next point is appended, so the saved list does not end in a point that
        // is still empty.
        store.saveSettings(store.settings());
        if (const auto next = appendPoint(engine, recorder.profile))
            recorder.point = *next;
    }
    // Checked after the write, so a tick with too little power is still recorded before the
    // recording stops.
    if (engine.watts.get() < ExternalBatteryRecorder::kMinimumWatts)
        stopRecording(engine);
}

} // namespace

void ExternalBatteryRecorder::startExternalBatteryTimeCounter(ControlEngine& engine, const Notification& notification)
{
    VoltaroLogger::important(QStringLiteral("startExternalBatteryTimeCounter: recording started"), kControl);
    std::optional<int> enabled = notification.userInfo.get<int>(QStringLiteral("enabled"));
    // Senders may give a number or a bool; true becomes 1 and false 0. With neither, the request
    // is ignored.
    if (!enabled)
        if (const auto flag = notification.userInfo.get<bool>(QStringLiteral("enabled")))
            enabled = *flag ? 1 : 0;
    if (!enabled)
        return;
    const int profile = notification.userInfo.get<int>(QStringLiteral("profile")).value_or(0);

    if (*enabled != 1) {
        recordingMode() = *enabled;
        // Only 0 removes the timer. Another value, such as 2, leaves it in place so that a later 1
        // can resume.
        if (*enabled == 0)
            events::invalidate(engine.externalBatteryTimer);
        return;
    }
    const SettingsStruct* record = events::selectedRecord(engine);
    // Profile 0, also the value for a missing number, is refused, as is one past the end: with 3
    // profiles, 1 and 2 are accepted. Testing for less than 1 first keeps a negative number out of
    // the unsigned cast.
    if (profile < 1 || !record || static_cast<std::size_t>(profile) >= record->devicePowerProfiles.size())
        return;
    recordingMode() = 1;
    // Resumes a paused recording with its counters, profile and point kept; the profile named in
    // this request does not replace the one being recorded.
    if (engine.externalBatteryTimer)
        return;

    engine.externalBatteryMinutes = 0;
    engine.secondsCounter = 0;
    const auto first = appendPoint(engine, static_cast<std::size_t>(profile));
    if (!first)
        return;
    if (deviceHasCapability(0x4000))
        engine.ble->sendMessage(QStringLiteral("AT+PWGA0"), QStringLiteral("startExternalCounter_PWGA0"));

    // Shared with the timer's closure so that a point index changed by one tick is still there on
    // the next.
    auto recorder = std::make_shared<RecorderState>(RecorderState {static_cast<std::size_t>(profile), *first});
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    engine.externalBatteryTimer = Timer::scheduled(kTickInterval, true, [weak, recorder]() {
        if (auto alive = weak.lock())
            tick(*alive, *recorder);
    });
}

} // namespace voltaro
