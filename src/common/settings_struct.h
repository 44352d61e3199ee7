#pragma once

#include "common/device_profile_struct.h"
#include "common/one_time_occurrence.h"
#include "common/schedule_time_struct.h"
#include "platform/runtime/date.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace voltaro {

// `powerDeliveryMode` prints who changed it on every assignment (equal values too), which is how
// unexpected mode changes are traced. Copying a record does not count as an assignment.
class PowerDeliveryModeField {
public:
    PowerDeliveryModeField() = default;
    explicit PowerDeliveryModeField(std::int64_t value)
        : value_(value)
    {
    }
    PowerDeliveryModeField(const PowerDeliveryModeField&) = default;
    PowerDeliveryModeField& operator=(const PowerDeliveryModeField&) = default;

    PowerDeliveryModeField& operator=(std::int64_t value);
    operator std::int64_t() const { return value_; } // NOLINT(google-explicit-constructor)
    std::int64_t value() const { return value_; }
    bool operator==(const PowerDeliveryModeField& other) const { return value_ == other.value_; }

private:
    std::int64_t value_ = 2;
};

// The settings record of one dongle. Field order is the stored order.
struct SettingsStruct {
    std::int64_t defaultChargingLimit = 90;
    std::int64_t allowedChargeDrop = 3;
    std::int64_t workMode = 0;
    bool androidAutoMode = false;
    std::optional<QUuid> deviceAddress;
    QString deviceName = QStringLiteral("Voltaro");
    std::int64_t chargeLimit = 90;
    std::optional<QString> fleetStopDeviceID;
    bool forceNightMode = false;
    bool completeDarkMode = false;
    QString deviceType = QStringLiteral("FFD0");
    QString serialNumber = QStringLiteral("000000000000");
    std::optional<QString> hardwareFirmwareVersion;
    std::optional<QString> hardwareRevision;
    std::optional<QString> hardwareMaxPDVoltage;
    std::int64_t cutoffTemperature = 3;
    std::int64_t schedulerLastClickedDay = 0;
    std::int64_t schedulerLastClickedTask = 0;
    bool topOffEnabled = false;
    bool chargingSchedulerEnabled = true;
    bool disableDeviceCheck = false;
    bool coldUnplugDetection = false;
    bool bufferedDischargeWhilePaused = false;
    std::vector<std::vector<ScheduleTimeStruct>> weekScheduleArray = std::vector<std::vector<ScheduleTimeStruct>>(7);
    std::optional<OneTimeOccurrence> oneTimeScheduleOccurrence;
    std::optional<Date> schedulerPauseUntil;
    std::vector<DeviceProfileStruct> devicePowerProfiles = {DeviceProfileStruct::defaultProfile()};
    std::int64_t currentPowerProfile = 0;
    bool persistentBEFC = false;
    bool persistentAFTC = false;
    double lastKnownSlope = 0.7;
    std::optional<QUuid> lastConnectedDeviceUUID;
    PowerDeliveryModeField powerDeliveryMode {2};
    double lastKnownChargingWatts = 20.0;
    std::optional<QString> lastSuccessfulPin; // never logged
    bool isLockToAddressEnabled = false;
    bool hasPowerDeliveryCapability = false;
    bool soundAlarmWhenTargetReached = false;
    std::optional<QStringList> compactStatusCardOrder;
    std::optional<std::int64_t> passthroughZeroCurrentStrikes;
    bool liveActivitiesEnabled = true;
    bool widgetsEnabled = true;
    std::int64_t schedulerEstimationBuffer = 300;
    std::int64_t schedulerGraceTime = 3600;
    std::int64_t schedulerBaseEnforcementWindow = 28800;
    std::int64_t backgroundPingFrequency = 10;
    bool halfPowerModeOnly = false;
    std::int64_t lastPowerModeBeforeHalfOnly = 2;
    bool debugSectionUnlocked = false;
    bool secretSettingsUnlocked = false;
    double heartbeatTimerInterval = 3.0; // seconds

    // The range of the charge limit slider, and with it of every stored limit.
    static constexpr std::int64_t minChargeLimit = 0;
    static constexpr std::int64_t maxChargeLimit = 100;
    // The heartbeat sends a command on every tick, so the interval is kept within these bounds.
    static constexpr double minHeartbeatTimerInterval = 1.0;
    static constexpr double maxHeartbeatTimerInterval = 60.0;
    static const QStringList defaultCompactStatusCardOrder;

    bool operator==(const SettingsStruct&) const = default;

    // Throws json::EncodeError for a non-finite number anywhere in the record.
    nlohmann::json toJson() const;
    // Throws json::DecodeError for a missing required key or a value of the wrong type.
    static SettingsStruct fromJson(const nlohmann::json& j);
    // For a stored record: a field that is missing or cannot be read keeps its default and is
    // named (with the reason) in `unreadable`, and the others are kept. Throws json::DecodeError
    // only when `j` is no record at all: not an object, or not one field could be read.
    static SettingsStruct fromStoredJson(const nlohmann::json& j, QStringList& unreadable);

    // True when every range rule holds; otherwise prints the first broken rule.
    bool validate() const;
    // Brings every field back into range, printing its progress.
    void migrate();
    // Replaces every non-finite number by a usable value so the record can be stored; returns how
    // many values were replaced.
    int sanitizeNonFiniteNumbers();

    // Binds the record to a dongle's address (none: to no dongle). A PIN stays with the address it
    // was stored for: binding another address, or none, drops it.
    void bindDeviceAddress(const std::optional<QUuid>& address);
    // The stored PIN when it was stored for this dongle and is not empty; none otherwise.
    std::optional<QString> pinFor(const std::optional<QUuid>& address) const;
};

} // namespace voltaro
