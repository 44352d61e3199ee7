/*
 * Reports this device's state to the fleet service and passes the reply on to be applied.
 * reportStatus takes a snapshot and queues evaluateStatusReport, which decides by trigger, change
 * and elapsed time whether performStatusReport sends it. The outcome returns through
 * finishStatusReport, which clears the in-flight flag and sets the retry delay, and a usable reply
 * then goes to handleStatusResponse. The last reported snapshot, the last report time, the
 * in-flight flag and the retry time are shared by these steps and control later reports.
 */
#include "common/voltaro_logger.h"
#include "engine/replies/device_identity_validation.h"
#include "fleet/fleet_host.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "fleet/push_token_manager.h"
#include "platform/runtime/clock.h"

#include <QUuid>
#include <cmath>
#include <utility>

namespace voltaro {

using namespace FleetPairingPolicy;

namespace {

// NaN and infinity become none, as JSON has no form for them. Otherwise the value keeps two
// decimals: 5.126 becomes 512.6, rounds to 513 and ends as 5.13.
std::optional<double> rounded2(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return std::round(*value * 100.0) / 100.0;
}

// "poll" is the report that stands in for a push from the service: it needs no change, but a
// burst of resumes or network returns must not become a burst of requests.
const QLatin1String kPollTrigger("poll");
constexpr double kPollSpacing = 10.0;

// These triggers pass without a change and without waiting, but an unforced report still yields to
// a request in flight or a running retry delay.
bool isImmediateTrigger(const QString& trigger)
{
    return trigger == QLatin1String("statusRequest") || trigger == QLatin1String("setChargeLimit")
        || trigger == QLatin1String("pairing");
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Telemetry and fleetStopPending are left out because evaluateStatusReport compares them
// separately, telemetry with tolerances of its own.
MaterialState FleetLinkManager::StatusSnapshot::materialState() const
{
    return MaterialState {
        batteryLevel, charging, plugged, connected, chargeLimit, voltaroName, voltaroSerial, deviceSettings};
}

// Each reading is optional by itself; the consistency check runs only when volts, amps and watts
// are all present.
Telemetry FleetLinkManager::makeTelemetry(
    const std::optional<FleetHost::PowerSample>& sample, bool pdVoltsKnown, double pdSupplyVolts)
{
    Telemetry telemetry;
    if (sample) {
        auto volts = rounded2(sample->volts);
        auto amps = rounded2(sample->amps);
        auto watts = rounded2(sample->watts);
        if (volts && amps && watts) {
            const double product = *volts * *amps;
            // The allowance is 20% of the larger figure, but at least 0.5 W so that small loads
            // are not rejected for noise. At 5 V and 2 A the product is 10 W: a reading of 12 W is
            // off by 2 against 2.4 and stays, while 13 W is off by 3 against 2.6 and drops all
            // three values.
            const double tolerance = std::max(0.5, 0.2 * std::max(*watts, product));
            if (std::abs(*watts - product) > tolerance) // an inconsistent sample is not reported
                volts = amps = watts = std::nullopt;
        }
        telemetry.volts = volts;
        telemetry.amps = amps;
        telemetry.watts = watts;
    }
    if (pdVoltsKnown) {
        auto pd = rounded2(pdSupplyVolts);
        // Zero or a negative voltage is treated as no reading and left out of the report.
        if (pd && *pd > 0)
            telemetry.pdVolts = pd;
    }
    return telemetry;
}

// Gathers everything the change checks compare, so the later decision works on one fixed picture
// even if the host's state moves on. Without a selected record the limit, name, serial and
// settings keep their defaults.
FleetLinkManager::StatusSnapshot FleetLinkManager::makeStatusSnapshot()
{
    FleetHost& h = host();
    StatusSnapshot s;
    s.batteryLevel = h.batteryLevel();
    s.charging = h.isCharging();
    s.plugged = h.externalPowerConnected();
    s.connected = h.dongleConnected();
    const auto record = h.selectedRecord();
    if (record) {
        s.chargeLimit = static_cast<int>(record->chargeLimit);
        s.roundsChargeLimit = record->deviceType.toLower().contains(QLatin1String("ffd6"));
        if (!record->deviceName.isEmpty())
            s.voltaroName = record->deviceName;
        s.voltaroSerial = validatedDeviceSerial(record->serialNumber);
        SettingsBundle& b = s.deviceSettings;
        b.chargeLimit = static_cast<int>(record->chargeLimit);
        b.allowedChargeDrop = static_cast<int>(record->allowedChargeDrop);
        b.defaultChargingLimit = static_cast<int>(record->defaultChargingLimit);
        b.cutoffThermalState = static_cast<int>(record->cutoffTemperature);
        b.topOffEnabled = record->topOffEnabled;
        b.chargingSchedulerEnabled = record->chargingSchedulerEnabled;
        b.bufferedDischargeWhilePaused = record->bufferedDischargeWhilePaused;
        b.coldUnplugDetection = record->coldUnplugDetection;
        b.powerDeliveryMode = static_cast<int>(record->powerDeliveryMode.value());
        b.soundAlarmWhenTargetReached = record->soundAlarmWhenTargetReached;
        // The stop must belong to the present link: a limit of 0 set under another device ID does
        // not count. The ID is tested for presence first, because two empty optionals would
        // compare equal.
        if (record->chargeLimit == 0 && hasLink() && record->fleetStopDeviceID
            && record->fleetStopDeviceID == FleetLinkStore::linkedDeviceID()) {
            // Without an engine, or without a definite confirmation from it, the stop is still
            // pending.
            s.fleetStopPending = !h.engineExists() || !h.fleetStopConfirmed().value_or(false);
        }
        if (record->lastConnectedDeviceUUID)
            s.voltaroUUID = uuidText(*record->lastConnectedDeviceUUID);
        s.deviceInfo = deviceInfoEntries(validatedFirmwareVersion(record->hardwareFirmwareVersion),
            validatedHardwareRevision(record->hardwareRevision), validatedMaxPDVoltage(record->hardwareMaxPDVoltage));
    }
    // The host's known UUID also covers the case where no record is selected.
    if (!s.voltaroUUID)
        s.voltaroUUID = h.knownDongleUUID();
    // The supply voltage counts as known only while the dongle is connected and the engine runs;
    // otherwise the last stored figure could be sent as if it were current.
    if (h.engineExists())
        s.telemetry = makeTelemetry(h.powerSample(), s.connected && h.engineRunning(), h.lastPDSupplyVolts());
    return s;
}

// Battery, power and settings come from the snapshot, while the device ID, push token and host
// details are read when the body is built. Optional values that are unknown are left out instead
// of being sent as null.
nlohmann::json FleetLinkManager::statusBody(const StatusSnapshot& s) const
{
    // host() is reached through a const_cast because this method is const.
    FleetHost& h = const_cast<FleetLinkManager*>(this)->host();
    nlohmann::json body = nlohmann::json::object();
    auto put = [&](const char* key, const std::optional<QString>& value) {
        if (value)
            body[key] = value->toStdString();
    };
    put("device_id", FleetLinkStore::linkedDeviceID());
    body["platform"] = "mac";
    body["model_identifier"] = h.modelIdentifier().toStdString();
    body["app_version"] = h.appVersion().toStdString();
    body["connected"] = s.connected;
    // A pending stop goes out as an explicit null, so the service is not told that a limit of 0 is
    // in effect before the stop is confirmed.
    body["charge_limit"] = s.fleetStopPending ? nlohmann::json(nullptr) : nlohmann::json(s.chargeLimit);
    body["model_name"] = h.modelName().toStdString();
    if (s.batteryLevel)
        body["battery_level"] = *s.batteryLevel;
    if (s.charging)
        body["charging"] = *s.charging;
    if (s.plugged)
        body["plugged"] = *s.plugged;
    put("voltaro_name", s.voltaroName);
    put("voltaro_uuid", s.voltaroUUID);
    put("voltaro_serial", s.voltaroSerial);
    if (!s.deviceInfo.empty())
        body["device_info"] = deviceInfoPayload(s.deviceInfo);
    put("fcm_token", PushTokenManager::storedToken());
    put("phone_id", phoneID(h.vendorIdentifier()));
    auto number = [&](const char* key, const std::optional<double>& value) {
        if (value)
            body[key] = *value;
    };
    number("volts", s.telemetry.volts);
    number("amps", s.telemetry.amps);
    number("watts", s.telemetry.watts);
    number("pd_volts", s.telemetry.pdVolts);
    if (s.telemetry.thermalState)
        body["thermal_state"] = *s.telemetry.thermalState;
    // The flag is sent whenever the plugged state is known. A missing temperature or cutoff makes
    // it false, and a temperature equal to the cutoff already counts as over.
    if (s.plugged) {
        const auto& cutoff = s.deviceSettings.cutoffThermalState;
        body["over_temperature"]
            = *s.plugged && s.telemetry.thermalState && cutoff && *s.telemetry.thermalState >= *cutoff;
    }
    // The limit is removed from a copy, so "settings" agrees with the null "charge_limit" and the
    // snapshot stays intact for later comparison.
    SettingsBundle settings = s.deviceSettings;
    if (s.fleetStopPending)
        settings.chargeLimit.reset();
    nlohmann::json settingsObject = settings.jsonObject();
    if (!settingsObject.empty())
        body["settings"] = settingsObject;
    nlohmann::json caps = nlohmann::json::array();
    for (const QString& key : capabilities())
        caps.push_back(key.toStdString());
    body["capabilities"] = caps;
    return body;
}

// The battery level may drift by one point without counting as a change, but its appearing or
// vanishing does count. From a reported 80, 81 is ignored and 82 is material; since the comparison
// is with the last reported level, slow drift still adds up.
bool FleetLinkManager::isMaterialChange(const MaterialState& from, const MaterialState& to)
{
    if (from.charging != to.charging)
        return true;
    if (from.batteryLevel.has_value() != to.batteryLevel.has_value())
        return true;
    if (from.batteryLevel && std::abs(*from.batteryLevel - *to.batteryLevel) > 1)
        return true;
    // Taking over the new level makes the final comparison ignore the one-point drift accepted
    // above while still covering the remaining fields.
    MaterialState old = from;
    old.batteryLevel = to.batteryLevel;
    return old != to;
}

// A difference equal to the tolerance already counts, so 10.0 W to 11.0 W is a change and 10.0 W
// to 10.5 W is not. A reading that appears or disappears counts as well.
bool FleetLinkManager::isTelemetryChange(const Telemetry& from, const Telemetry& to)
{
    if (from.thermalState != to.thermalState)
        return true;
    auto differs = [](const std::optional<double>& a, const std::optional<double>& b, double tolerance) {
        if (a.has_value() != b.has_value())
            return true;
        return a && std::abs(*a - *b) >= tolerance;
    };
    return differs(from.volts, to.volts, 0.2) || differs(from.amps, to.amps, 0.2) || differs(from.watts, to.watts, 1.0)
        || differs(from.pdVolts, to.pdVolts, 0.2);
}

// The snapshot is taken in the calling context, and the decision about sending it runs on the
// queue. The completion also runs when nothing is sent, so a caller waiting on it is not left
// hanging. isFollowUp has no part in the decision; it is passed on to the handling of the reply.
void FleetLinkManager::reportStatus(const QString& trigger, bool isFollowUp, bool force, Completion completion)
{
    if (!hasLink()) {
        if (completion)
            completion();
        return;
    }
    StatusSnapshot snapshot = makeStatusSnapshot();
    onQueue([snapshot = std::move(snapshot), trigger, isFollowUp, force, completion](FleetLinkManager& self) {
        self.evaluateStatusReport(snapshot, trigger, isFollowUp, force, completion);
    });
}

// force skips every test here, including the in-flight flag and the retry delay. For the rest,
// elapsed time counts from the last report started, whether or not it succeeded.
void FleetLinkManager::evaluateStatusReport(
    StatusSnapshot snapshot, QString trigger, bool isFollowUp, bool force, Completion completion)
{
    const Date now = Clock::now();
    const double elapsed = now.timeIntervalSince(lastReportAt_);
    if (!force) {
        // With nothing to compare against, the state counts as changed. finishStatusReport relies
        // on this when it clears the snapshot after a failure.
        bool changed = !lastReportedSnapshot_;
        if (!changed)
            changed = isMaterialChange(lastReportedSnapshot_->materialState(), snapshot.materialState())
                || isTelemetryChange(lastReportedSnapshot_->telemetry, snapshot.telemetry)
                || lastReportedSnapshot_->fleetStopPending != snapshot.fleetStopPending;
        const bool skipped = statusRequestInFlight_ || now.timeIntervalSince(statusRetryNotBefore_) < 0;
        const double heartbeat = snapshot.charging.value_or(false) ? 300.0 : 900.0;
        // A change waits until 2 s after the last report and a poll until 10 s. With no change, a
        // report falls due after 300 s while charging and after 900 s otherwise, an unknown
        // charging state included. So a change 1 s after a report is not sent by this call, and a
        // later call has to pick it up.
        const bool due = isImmediateTrigger(trigger) || (trigger == kPollTrigger && elapsed >= kPollSpacing)
            || (changed && elapsed >= 2.0) || elapsed >= heartbeat;
        if (skipped || !due) {
            if (completion)
                completion();
            return;
        }
    }
    // Recorded before sending, so evaluations that run during the request compare against the
    // state now on its way.
    lastReportAt_ = now;
    lastReportedSnapshot_ = snapshot;
    performStatusReport(std::move(snapshot), std::move(trigger), isFollowUp, std::move(completion));
}

// Each early return runs the completion. The in-flight flag is set only once a request exists,
// because only the send callback leads to its being cleared.
void FleetLinkManager::performStatusReport(
    StatusSnapshot snapshot, QString trigger, bool isFollowUp, Completion completion)
{
    const auto deviceID = FleetLinkStore::linkedDeviceID();
    const auto deviceKey = FleetLinkStore::linkedDeviceKey();
    if (!deviceID || !deviceKey) {
        if (completion)
            completion();
        return;
    }
    const auto base = trustedApiBase("/status");
    if (!base) {
        // Already said, once, by the refusal.
        if (completion)
            completion();
        return;
    }
    auto request = FleetRequests::makeRequest(*base, QStringLiteral("status"), statusBody(snapshot), deviceKey);
    if (!request) {
        VoltaroLogger::error(QStringLiteral("Fleet: could not build /status request"), LogCategory::notification);
        if (completion)
            completion();
        return;
    }
    auto yesNo = [](const std::optional<bool>& v) {
        return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("unavailable");
    };
    VoltaroLogger::debug(QStringLiteral("Fleet: /status (") + trigger + QStringLiteral(") SoC=")
            + (snapshot.batteryLevel ? QString::number(*snapshot.batteryLevel) + QLatin1Char('%')
                                     : QStringLiteral("unavailable"))
            + QStringLiteral(" limit=%1% charging=").arg(snapshot.chargeLimit) + yesNo(snapshot.charging)
            + QStringLiteral(" connected=") + yesNo(snapshot.connected),
        LogCategory::notification);
    statusRequestInFlight_ = true;
    // The callback holds the manager weakly, so a pending request does not keep it alive; if it is
    // gone, the completion still runs. The key and ID are captured to tell later whether the reply
    // belongs to the link that asked.
    send(std::move(*request),
        [weak = weak_from_this(), snapshot, key = *deviceKey, id = *deviceID, isFollowUp, completion](
            Result<HttpResponse> outcome) {
            auto self = weak.lock();
            if (!self) {
                if (completion)
                    completion();
                return;
            }
            if (!outcome.ok()) {
                self->noteStatusReportFailed(
                    QStringLiteral("Fleet: /status network error: ") + outcome.error().description());
                // State changes go back through the queue, where evaluateStatusReport reads the
                // same fields.
                self->onQueue([=](FleetLinkManager& m) { m.finishStatusReport(false, snapshot, completion); });
                return;
            }
            const HttpResponse& response = outcome.value();
            if (response.status >= 200 && response.status <= 299) {
                self->noteStatusReportReached();
                // A 2xx with an unreadable body still counts as delivered: the report is finished
                // as a success and there is just nothing to apply.
                auto reply = FleetRequests::jsonObject(response.body);
                if (!reply)
                    VoltaroLogger::error(
                        QStringLiteral("Fleet: /status returned a malformed body"), LogCategory::notification);
                // Queued ahead of the reply handling, so the in-flight flag is meant to be clear
                // before the reply is applied, which may lead to another report.
                self->onQueue([=](FleetLinkManager& m) { m.finishStatusReport(true, snapshot, completion); });
                if (!reply)
                    return;
                self->onQueue([=, reply = std::move(*reply)](FleetLinkManager& m) {
                    // A reply for a link that was removed or replaced meanwhile is not acted on.
                    if (FleetLinkStore::linkedDeviceKey() != key || FleetLinkStore::linkedDeviceID() != id)
                        return;
                    m.handleStatusResponse(reply, snapshot, isFollowUp);
                    m.uploadChargeEventsIfNeeded();
                });
                return;
            }
            self->onQueue([=](FleetLinkManager& m) { m.finishStatusReport(false, snapshot, completion); });
            self->noteStatusReportFailed(QStringLiteral("Fleet: /status HTTP %1 ").arg(response.status)
                + FleetRequests::refusalMessage(response.body).left(200));
            // The captured key goes with the rejection, as the stored one may have changed since
            // the request was sent.
            if (FleetRequests::isCredentialRefusal(response.status, response.body))
                self->noteCredentialsRejected(QStringLiteral("/status"), key);
        });
}

// The first failure in a row is logged as an error and the following ones at debug level, so a
// long outage does not fill the log. A network error and a refused status share this flag.
void FleetLinkManager::noteStatusReportFailed(const QString& why)
{
    if (std::exchange(statusFailing_, true)) {
        VoltaroLogger::debug(why, LogCategory::notification);
        return;
    }
    VoltaroLogger::error(why, LogCategory::notification);
}

// Ends the run of failures; the notice appears only if a failure came before, not on every
// success.
void FleetLinkManager::noteStatusReportReached()
{
    if (std::exchange(statusFailing_, false))
        VoltaroLogger::notice(
            QStringLiteral("Fleet: /status reaches the fleet server again"), LogCategory::notification);
}

void FleetLinkManager::finishStatusReport(bool success, const StatusSnapshot& snapshot, const Completion& completion)
{
    statusRequestInFlight_ = false;
    if (!success) {
        // The failed state must not pass for reported, so it is forgotten and the next evaluation
        // sees a change. If a forced report has meanwhile recorded a different snapshot, that one
        // is kept.
        if (lastReportedSnapshot_ == snapshot)
            lastReportedSnapshot_.reset();
        // Unforced reports are held back for 15 s. Nothing is scheduled here; the retry comes with
        // the next reportStatus call after that.
        statusRetryNotBefore_ = Clock::now().addingTimeInterval(15);
    }
    if (completion)
        completion();
}

// Echoed settings go first, and when they are taken up the desired limit in the same reply is not
// applied. The link is checked again because the completion or other work may have removed it.
void FleetLinkManager::handleStatusResponse(
    const nlohmann::json& reply, const StatusSnapshot& snapshot, bool isFollowUp)
{
    if (!hasLink())
        return;
    if (applyEchoedSettingsIfNeeded(reply, snapshot, isFollowUp))
        return;
    applyDesiredLimitIfNeeded(reply, snapshot, isFollowUp);
}

// The completion runs once, after the report ends or after 10 s, whichever comes first. The
// timeout does not stop the request, whose reply is still processed when it arrives later.
void FleetLinkManager::handleStatusRequest(const QString& trigger, Completion completion)
{
    // The flag is shared because the timer and the report each hold a copy of the lambda; a plain
    // captured bool would let both run the completion.
    auto done = std::make_shared<bool>(false);
    auto once = [done, completion] {
        if (std::exchange(*done, true))
            return;
        if (completion)
            completion();
    };
    MainQueue::after(10.0, once);
    reportStatus(trigger, false, true, once);
}

// Two rounds are scheduled, and each asks for telemetry and reports 0.6 s later, so the reports
// start at about 4.1 s and 8.6 s. They are forced, so neither the spacing nor an unchanged state
// holds them back.
void FleetLinkManager::pollTelemetryAndReport(const QString& reason)
{
    if (!hasLink())
        return;
    for (double delay : {3.5, 8.0}) {
        MainQueue::after(delay, [weak = weak_from_this()] {
            auto self = weak.lock();
            // The link and the manager are checked after each delay, as either can go away while
            // the timer waits.
            if (!self || !hasLink())
                return;
            // Without a dongle the telemetry request is skipped, but the report below still goes
            // out with whatever the host knows.
            if (self->host().dongleConnected())
                self->host().requestTelemetry();
            MainQueue::after(0.6, [weak] {
                if (auto again = weak.lock(); again && hasLink())
                    again->reportStatus(QStringLiteral("telemetryPoll"), false, true, {});
            });
        });
    }
    VoltaroLogger::debug(
        QStringLiteral("Fleet: telemetry poll scheduled (") + reason + QLatin1Char(')'), LogCategory::notification);
}

} // namespace voltaro
