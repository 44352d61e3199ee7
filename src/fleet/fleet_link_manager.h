#pragma once

#include "engine/services/fleet_status_reporter.h"
#include "fleet/fleet_host.h"
#include "fleet/fleet_pairing_policy.h"
#include "fleet/fleet_requests.h"
#include "platform/net/http_client.h"
#include "platform/runtime/date.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/task.h"

#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace voltaro {

class FleetCommandTarget;

// How a remote command ended, for whoever asked for it.
enum class FleetCommandResult { newData, noData, failed };

// The one link between this host and the fleet service: the stored link, status reports, pairing,
// the charge-event upload and the remote charge limit and settings. Everything runs on the main
// queue; work that another step must see first is posted in order.
class FleetLinkManager : public FleetStatusReporter, public std::enable_shared_from_this<FleetLinkManager> {
public:
    using Completion = std::function<void()>;
    using CommandCompletion = std::function<void(FleetCommandResult)>;

    struct StatusSnapshot {
        std::optional<int> batteryLevel;
        std::optional<bool> charging;
        std::optional<bool> plugged;
        bool connected = false;
        int chargeLimit = 100;
        bool fleetStopPending = false;
        bool roundsChargeLimit = false;
        std::optional<QString> voltaroName;
        std::optional<QString> voltaroUUID;
        std::optional<QString> voltaroSerial;
        std::vector<FleetPairingPolicy::DeviceInfoEntry> deviceInfo;
        FleetPairingPolicy::Telemetry telemetry;
        FleetPairingPolicy::SettingsBundle deviceSettings;
        bool operator==(const StatusSnapshot&) const = default;

        FleetPairingPolicy::MaterialState materialState() const;
    };

    FleetLinkManager();
    ~FleetLinkManager() override;
    FleetLinkManager(const FleetLinkManager&) = delete;
    FleetLinkManager& operator=(const FleetLinkManager&) = delete;

    static FleetLinkManager& shared();
    static std::shared_ptr<FleetLinkManager> sharedPtr();

    // ---- The link ----
    static bool hasLink();
    void unlink();
    void noteCredentialsRejected(const QString& source, const std::optional<QString>& rejectedKey);

    // ---- Status reports ----
    void reportStatus(const QString& trigger, bool isFollowUp, bool force, Completion completion) override;
    void handleStatusRequest(const QString& trigger, Completion completion);
    StatusSnapshot currentStatusSnapshot() { return makeStatusSnapshot(); }
    void pollTelemetryAndReport(const QString& reason);
    nlohmann::json statusBody(const StatusSnapshot& snapshot) const;
    static bool isMaterialChange(
        const FleetPairingPolicy::MaterialState& from, const FleetPairingPolicy::MaterialState& to);
    static bool isTelemetryChange(const FleetPairingPolicy::Telemetry& from, const FleetPairingPolicy::Telemetry& to);
    static FleetPairingPolicy::Telemetry makeTelemetry(
        const std::optional<FleetHost::PowerSample>& sample, bool pdVoltsKnown, double pdSupplyVolts);

    // ---- Pairing ----
    // Completes with no error when linked.
    Task<std::optional<FleetError>> pair(QString payload);
    // The fields every description of this host carries (pair body).
    nlohmann::json pairBody(const QString& code);

    // ---- Charge events ----
    void uploadChargeEventsIfNeeded();

    // ---- Remote charge limit ----
    void handleSetChargeLimit(int value, CommandCompletion completion);
    void handleControlEngineStarted();

    // ---- Remote settings ----
    void handleApplySettings(const QString& json, CommandCompletion completion);
    void applySettings(
        FleetPairingPolicy::ParsedSettingsBundle parsed, const QString& source, CommandCompletion completion);
    static void postSettingsChangedExternally(const FleetPairingPolicy::SettingsBundle& bundle);
    // Writes a bundle into the selected device's settings; the bridge carries what needs the dongle.
    Task<void> writeSettingsBundle(FleetPairingPolicy::SettingsBundle bundle);

    // ---- Seen by tests ----
    bool statusRequestInFlight() const { return statusRequestInFlight_; }
    bool chargeEventsUploadInFlight() const { return chargeEventsUploadInFlight_; }
    std::optional<int> deferredLimitValue() const
    {
        return deferredLimit_ ? std::optional<int>(deferredLimit_->first) : std::nullopt;
    }

private:
    friend class FleetPoller;

    // Ends one remote command exactly once: clears the in-flight flag and answers the caller.
    struct FinishStep {
        bool finished = false;
        std::function<void(FleetCommandResult)> body;
        void operator()(FleetCommandResult result)
        {
            if (std::exchange(finished, true))
                return;
            body(result);
        }
    };

    // The manager's serial queue: the main queue, in posting order, while the manager lives.
    void onQueue(std::function<void(FleetLinkManager&)> work);
    void resetReportState();
    HttpClient& http();
    void send(HttpRequest request, std::function<void(Result<HttpResponse>)> done);
    void runDetached(Task<void> task);
    // The stored API base, when it still passes the rule for a base that may carry the key.
    std::optional<QString> trustedApiBase(const char* what);

    void handlePowerStateChanged();
    void handleLinkStateChanged();
    void handleManualChargeLimitSet(const Notification& notification);

    StatusSnapshot makeStatusSnapshot();
    void evaluateStatusReport(
        StatusSnapshot snapshot, QString trigger, bool isFollowUp, bool force, Completion completion);
    void performStatusReport(StatusSnapshot snapshot, QString trigger, bool isFollowUp, Completion completion);
    void finishStatusReport(bool success, const StatusSnapshot& snapshot, const Completion& completion);
    void handleStatusResponse(const nlohmann::json& reply, const StatusSnapshot& snapshot, bool isFollowUp);
    void applyDesiredLimitIfNeeded(const nlohmann::json& reply, const StatusSnapshot& snapshot, bool isFollowUp);
    bool applyEchoedSettingsIfNeeded(const nlohmann::json& reply, const StatusSnapshot& snapshot, bool isFollowUp);
    void clearDesiredApplicationInFlight();

    Task<void> attemptSetChargeLimit(
        int limit, QString commandKey, bool isFinalAttempt, std::shared_ptr<FinishStep> finish);
    Task<void> attemptApplySettings(FleetPairingPolicy::SettingsBundle bundle, QString commandKey, bool isFinalAttempt,
        std::shared_ptr<FinishStep> finish);
    std::shared_ptr<FinishStep> makeFinish(CommandCompletion completion);

    FleetHost& host();
    FleetCommandTarget& commands();
    void noteStatusReportFailed(const QString& why);
    void noteStatusReportReached();

    std::unique_ptr<HttpClient> http_;
    std::list<std::shared_ptr<Task<void>>> running_;
    std::list<std::shared_ptr<Task<HttpResponse>>> requests_;

    Date lastReportAt_ = Date::distantPast();
    std::optional<StatusSnapshot> lastReportedSnapshot_;
    bool desiredApplicationInFlight_ = false;
    bool chargeEventsUploadInFlight_ = false;
    Date chargeEventsNotBefore_ = Date::distantPast();
    std::optional<int> lastAppliedDesiredValue_;
    std::optional<int> lastSuccessfullyAppliedDesiredValue_;
    Date lastAppliedDesiredAt_ = Date::distantPast();
    std::optional<QString> lastAppliedSettingsSignature_;
    Date lastAppliedSettingsAt_ = Date::distantPast();
    std::optional<QString> lastCompletedSettingsSignature_;
    bool statusRequestInFlight_ = false;
    Date statusRetryNotBefore_ = Date::distantPast();
    // Reports fail (the server cannot be reached, or answers with an error): said when it starts
    // and when a report goes through again, not at every report.
    bool statusFailing_ = false;
    // The stored API base is not the fleet service: said when it starts and when it ends.
    bool apiBaseRefused_ = false;
    WorkItem powerStateReportWork_;
    std::optional<std::pair<int, Date>> deferredLimit_;

    std::vector<ObserverToken> observers_;
};

} // namespace voltaro
