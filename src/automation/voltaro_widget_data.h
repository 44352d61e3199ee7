#pragma once

#include "engine/services/widget_data_publisher.h"
#include "platform/runtime/date.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace voltaro {

// A snapshot of the charging state shaped for a desktop widget. Coded with its field names as
// keys, absent optionals left out, dates as seconds since 2001-01-01.
struct VoltaroWidgetData {
    int batteryLevel = 0;
    int targetLevel = 80;
    bool isCharging = false;
    double watts = 0;
    QString deviceName = QStringLiteral("Voltaro Device");
    bool isConnected = false; // a control engine exists
    std::optional<int> estimatedMinutes;
    bool schedulerActive = false;
    std::optional<Date> nextScheduleTime;
    std::optional<QString> pauseReason;
    double temperature = 0;
    std::optional<QString> statusMessage;

    bool operator==(const VoltaroWidgetData&) const = default;

    nlohmann::json toJson() const;
    // None when a required key is missing or has the wrong type.
    static std::optional<VoltaroWidgetData> fromJson(const nlohmann::json& json);

    static VoltaroWidgetData disconnected();
    // As disconnected, with the host battery's level and charging state.
    static VoltaroWidgetData verifying(int batteryLevel, bool isCharging);
};

// Builds the widget snapshots and hands them to the persistence step, remembering the last one
// handed over so that an unchanged disconnected or verifying snapshot is not published twice. On
// this desktop build nothing is stored and no widget is reloaded: both steps print a line.
class VoltaroWidgetDataManager : public WidgetDataPublisher {
public:
    static inline const QString widgetDataKey = QStringLiteral("VoltaroWidgetData");

    // The instance of the current AppContext (the registered widget surface when it is this).
    static VoltaroWidgetDataManager& shared();

    void publishDisconnectedState(bool force) override;
    void publishVerifyingState() override;
    void refreshWidgetData();
    bool writeWidgetData(const VoltaroWidgetData& data);
    void requestTimelineReload(bool force);

    void handleControlEngineStopped();
    void handleSettingsUpdate();
    void handleAppDidBecomeActive();

    const std::optional<VoltaroWidgetData>& lastWrittenData() const { return lastWrittenData_; }

private:
    std::optional<VoltaroWidgetData> lastWrittenData_;
};

} // namespace voltaro
