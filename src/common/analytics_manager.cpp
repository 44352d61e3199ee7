/*
 * Turns application events into named key-value records and hands them to the current analytics
 * client. The event helpers build their parameters and go through logEvent, which adds the
 * platform fields and writes a debug line; user properties take a similar path through
 * setUserProperty. The crash-report setters call the client directly, so they leave no debug line.
 * Optional event details are left out when absent, while the crash-report device keys fall back to
 * "unknown".
 */
#include "common/analytics_manager.h"

#include "common/voltaro_logger.h"

#include "voltaro_version.h"

namespace voltaro {

namespace {

// Wire values of the analytics data, kept as the reports expect them.
const QString kPlatform = QStringLiteral("macOS");
const QString kDeviceType = QStringLiteral("Mac");

} // namespace

void AnalyticsManager::logEvent(const QString& name, const std::optional<AnalyticsParameters>& parameters)
{
    // Works on a copy, so the caller's parameters stay as they were; no parameters at all starts
    // from an empty map.
    AnalyticsParameters all = parameters.value_or(AnalyticsParameters {});
    // The common parameters win over caller values of the same key.
    all[QStringLiteral("platform")] = kPlatform;
    // This key differs from the "device_type" that the connection and pairing events use for the
    // dongle, so neither overwrites the other.
    all[QStringLiteral("apple_device_type")] = kDeviceType;
    AnalyticsClient::current().logEvent(name, all);
    // The debug line carries the event name and platform, not the other parameters.
    VoltaroLogger::debug(
        QStringLiteral("Analytics event: ") + name + QStringLiteral(" (platform: ") + kPlatform + QStringLiteral(")"),
        LogCategory::app);
}

// An empty value is passed on to the client as empty; "nil" appears only in the log line.
void AnalyticsManager::setUserProperty(const QString& name, const std::optional<QString>& value)
{
    AnalyticsClient::current().setUserProperty(name, value);
    VoltaroLogger::debug(QStringLiteral("Analytics user property: ") + name + QStringLiteral(" = ")
            + value.value_or(QStringLiteral("nil")),
        LogCategory::app);
}

void AnalyticsManager::logVoltageMonitoringStarted(const QString& command, double timeout, bool bdmEnabled)
{
    logEvent(QStringLiteral("voltage_monitoring_started"),
        AnalyticsParameters {
            {QStringLiteral("command"), command},
            {QStringLiteral("timeout"), timeout},
            {QStringLiteral("bdm_enabled"), bdmEnabled},
        });
}

// AnalyticsValue has no list type, so the modes are joined into one string: "a" and "b" become
// "a,b". An empty list still sends the key, with an empty string.
void AnalyticsManager::logCommandsSent(const QString& primary, const QStringList& powerModes, const QString& origin)
{
    logEvent(QStringLiteral("commands_sent"),
        AnalyticsParameters {
            {QStringLiteral("primary"), primary},
            {QStringLiteral("power_mode"), powerModes.join(QLatin1Char(','))},
            {QStringLiteral("origin"), origin},
        });
}

// A missing detail leaves its key out, so a report can tell "not known" from an empty name. With
// all three missing, the event still goes out with the platform fields.
void AnalyticsManager::logBLEConnect(const std::optional<QString>& deviceName,
    const std::optional<QString>& deviceAddress, const std::optional<QString>& deviceType)
{
    AnalyticsParameters p;
    if (deviceName)
        p[QStringLiteral("device_name")] = *deviceName;
    // The address goes into the event only in its masked form.
    if (deviceAddress)
        p[QStringLiteral("device_address")] = maskedAddress(*deviceAddress);
    if (deviceType)
        p[QStringLiteral("device_type")] = *deviceType;
    logEvent(QStringLiteral("ble_connect"), p);
}

void AnalyticsManager::logBLEDisconnect(bool intentional, const std::optional<QString>& deviceName)
{
    // The flag is sent in both cases; only the name depends on being known.
    AnalyticsParameters p {{QStringLiteral("intentional"), intentional}};
    if (deviceName)
        p[QStringLiteral("device_name")] = *deviceName;
    logEvent(QStringLiteral("ble_disconnect"), p);
}

void AnalyticsManager::logDevicePaired(
    bool isPDDevice, const std::optional<QString>& deviceName, const std::optional<QString>& deviceType)
{
    AnalyticsParameters p {{QStringLiteral("is_pd_device"), isPDDevice}};
    if (deviceName)
        p[QStringLiteral("device_name")] = *deviceName;
    if (deviceType)
        p[QStringLiteral("device_type")] = *deviceType;
    logEvent(QStringLiteral("device_paired"), p);
}

void AnalyticsManager::logVoltageRecoveryResult(bool recovered, double volts, double watts)
{
    logEvent(QStringLiteral("voltage_recovery_result"),
        AnalyticsParameters {
            {QStringLiteral("recovered"), recovered},
            {QStringLiteral("volts"), volts},
            {QStringLiteral("watts"), watts},
        });
}

void AnalyticsManager::setDefaultUserProperties()
{
    setUserProperty(QStringLiteral("app_platform"), kPlatform);
    setUserProperty(QStringLiteral("apple_device_type"), kDeviceType);
    // QStringLiteral accepts only string literals, so the version and build macros must expand to
    // quoted text, not to numbers.
    setUserProperty(QStringLiteral("app_version"), QStringLiteral(VOLTARO_VERSION));
    setUserProperty(QStringLiteral("app_build"), QStringLiteral(VOLTARO_BUILD));
}

void AnalyticsManager::setCrashReportDefaultKeys()
{
    auto& client = AnalyticsClient::current();
    client.setCrashReportCustomValue(QStringLiteral("platform"), kPlatform);
    client.setCrashReportCustomValue(QStringLiteral("apple_device_type"), kDeviceType);
    client.setCrashReportCustomValue(QStringLiteral("app_version"), QStringLiteral(VOLTARO_VERSION));
    client.setCrashReportCustomValue(QStringLiteral("app_build"), QStringLiteral(VOLTARO_BUILD));
}

// Writes all three keys on every call, with "unknown" for a missing name or type, so that details
// of a previous dongle are not left beside those of the current one.
void AnalyticsManager::setCrashReportDeviceKeys(
    const std::optional<QString>& deviceName, const std::optional<QString>& deviceType, bool isPDDevice)
{
    auto& client = AnalyticsClient::current();
    client.setCrashReportCustomValue(
        QStringLiteral("voltaro_device_name"), deviceName.value_or(QStringLiteral("unknown")));
    client.setCrashReportCustomValue(
        QStringLiteral("voltaro_device_type"), deviceType.value_or(QStringLiteral("unknown")));
    client.setCrashReportCustomValue(QStringLiteral("is_pd_device"), isPDDevice);
}

// Sets the state and the identifier together, so a caller reporting a change has to supply both.
void AnalyticsManager::setCrashReportConnectionKeys(bool connected, const QString& deviceUUID)
{
    auto& client = AnalyticsClient::current();
    client.setCrashReportCustomValue(QStringLiteral("ble_connected"), connected);
    client.setCrashReportCustomValue(QStringLiteral("ble_device_uuid"), deviceUUID);
}

// Keeps the tail of the address: "AA:BB:CC:DD:EE:FF" becomes "XX:XX:XX:DD:EE:FF". Only the length
// is checked, not the format, and an empty address gives "unknown".
QString AnalyticsManager::maskedAddress(const QString& address)
{
    if (address.size() < 8)
        return QStringLiteral("unknown");
    return QStringLiteral("XX:XX:XX:") + address.right(8);
}

} // namespace voltaro
