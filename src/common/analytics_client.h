#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>

namespace voltaro {

using AnalyticsValue = std::variant<QString, std::int64_t, double, bool>;
using AnalyticsParameters = std::map<QString, AnalyticsValue>;

// The usage-analytics and crash-report client. No hosted service stands behind it on this
// platform: the application registers NullAnalyticsClient, which sends nothing anywhere.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;

    virtual void configure() { }
    virtual void logEvent(const QString& name, const AnalyticsParameters& parameters) = 0;
    virtual void setUserProperty(const QString& name, const std::optional<QString>& value) = 0;
    virtual void setAnalyticsCollectionEnabled(bool enabled) = 0;
    // Discards queued events and starts a new installation identifier.
    virtual void resetAnalyticsData() = 0;
    virtual void setCrashReportCustomValue(const QString& key, const std::variant<QString, bool>& value) = 0;

    // The client registered in the current AppContext.
    static AnalyticsClient& current();
};

class NullAnalyticsClient final : public AnalyticsClient {
public:
    void logEvent(const QString&, const AnalyticsParameters&) override { }
    void setUserProperty(const QString&, const std::optional<QString>&) override { }
    void setAnalyticsCollectionEnabled(bool) override { }
    void resetAnalyticsData() override { }
    void setCrashReportCustomValue(const QString&, const std::variant<QString, bool>&) override { }
};

} // namespace voltaro
