#pragma once

#include "common/analytics_client.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace voltaro {

// The application's only door to the analytics client: stamps the platform on every event and
// builds the events, user properties and crash-report keys the application sends. Holds no state.
class AnalyticsManager {
public:
    static void logEvent(const QString& name, const std::optional<AnalyticsParameters>& parameters = std::nullopt);
    static void setUserProperty(const QString& name, const std::optional<QString>& value);

    static void logVoltageMonitoringStarted(const QString& command, double timeout, bool bdmEnabled);
    static void logCommandsSent(const QString& primary, const QStringList& powerModes, const QString& origin);
    static void logBLEConnect(const std::optional<QString>& deviceName, const std::optional<QString>& deviceAddress,
        const std::optional<QString>& deviceType);
    static void logBLEDisconnect(bool intentional, const std::optional<QString>& deviceName);
    static void logDevicePaired(
        bool isPDDevice, const std::optional<QString>& deviceName, const std::optional<QString>& deviceType);
    static void logVoltageRecoveryResult(bool recovered, double volts, double watts);

    static void setDefaultUserProperties();
    static void setCrashReportDefaultKeys();
    static void setCrashReportDeviceKeys(
        const std::optional<QString>& deviceName, const std::optional<QString>& deviceType, bool isPDDevice);
    // "ble_connected" and "ble_device_uuid".
    static void setCrashReportConnectionKeys(bool connected, const QString& deviceUUID);

    // "XX:XX:XX:" and the last 8 characters, or "unknown" for fewer than 8 characters.
    static QString maskedAddress(const QString& address);
};

} // namespace voltaro
