/*
 * Applies a bundle of device settings that the fleet sends as JSON text or echoes in a status
 * reply. Both ways meet in applySettings, which checks the link, records the bundle's signature
 * and books attempts at 3 s and 12 s that share one finish step. A successful attempt stores the
 * signature as completed, and later echoes are reconciled with it. The in-flight flag is shared
 * with the charge limit path, so a bundle in progress also holds back an echoed limit.
 */
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "fleet/fleet_command_target.h"
#include "fleet/fleet_host.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "platform/runtime/clock.h"

namespace voltaro {

using namespace FleetPairingPolicy;

namespace {

void logControl(const QString& text)
{
    VoltaroLogger::essential(text, LogCategory::control);
}

} // namespace

void FleetLinkManager::handleApplySettings(const QString& json, CommandCompletion completion)
{
    // The text is wrapped as a JSON string value, not parsed here; parseSettingsBundle takes
    // either an object or a text holding one.
    auto parsed = parseSettingsBundle(nlohmann::json(json.toStdString()));
    if (!parsed) {
        logControl(QStringLiteral("📨 Fleet applySettings: FAILED — payload is not a JSON object"));
        if (completion)
            completion(FleetCommandResult::noData);
        return;
    }
    applySettings(std::move(*parsed), QStringLiteral("push"), std::move(completion));
}

void FleetLinkManager::applySettings(ParsedSettingsBundle parsed, const QString& source, CommandCompletion completion)
{
    const auto commandKey = FleetLinkStore::linkedDeviceKey();
    if (!commandKey || !FleetLinkStore::linkedDeviceID()) {
        logControl(QStringLiteral("📨 Fleet applySettings: ignored — not linked"));
        if (completion)
            completion(FleetCommandResult::noData);
        return;
    }
    if (!parsed.ignoredKeys.isEmpty())
        logControl(QStringLiteral("📨 Fleet applySettings: ignoring ") + parsed.ignoredKeys.join(QStringLiteral(", "))
            + QStringLiteral(" — unsupported key or unusable value"));
    const SettingsBundle bundle = parsed.bundle;
    // A payload can parse and still set nothing, for example when its keys were all ignored. It
    // ends here, before the in-flight flag is touched.
    if (bundle.setEntries().empty()) {
        logControl(
            QStringLiteral("📨 Fleet applySettings: nothing applicable in ") + source + QStringLiteral(" payload"));
        if (completion)
            completion(FleetCommandResult::noData);
        return;
    }
    const QString signature = bundle.signature();
    logControl(QStringLiteral("📨 Fleet applySettings: ") + signature + QStringLiteral(" requested (") + source
        + QLatin1Char(')'));
    // Recorded before any attempt, so a failed one counts as recent too. A limit in the bundle
    // also fills the limit path's record: after a bundle with 80, an echoed desired_limit of 80
    // waits out its 60 s.
    onQueue([signature, limit = bundle.chargeLimit](FleetLinkManager& self) {
        self.desiredApplicationInFlight_ = true;
        self.lastAppliedSettingsSignature_ = signature;
        self.lastAppliedSettingsAt_ = Clock::now();
        if (limit) {
            self.lastAppliedDesiredValue_ = limit;
            self.lastAppliedDesiredAt_ = Clock::now();
        }
    });
    FleetHost& h = host();
    // Unlike a lone charge limit, a bundle is not held for a later engine start. It fails at once,
    // and the flag is cleared directly because no finish step has been made.
    if (!h.engineExists() || !h.engineRunning()) {
        logControl(QStringLiteral("📨 Fleet applySettings: FAILED — no running ControlEngine"));
        clearDesiredApplicationInFlight();
        if (completion)
            completion(FleetCommandResult::failed);
        return;
    }
    if (!h.dongleConnected()) {
        VoltaroLogger::essential(
            QStringLiteral("📨 Fleet applySettings: BLE down — silent reconnect"), LogCategory::ble);
        h.startSilentReconnection();
    }
    auto finish = makeFinish(std::move(completion));
    std::weak_ptr<FleetLinkManager> weak = weak_from_this();
    MainQueue::after(3.0, [weak, bundle, key = *commandKey, finish] {
        if (auto self = weak.lock())
            self->runDetached(self->attemptApplySettings(bundle, key, false, finish));
    });
    MainQueue::after(12.0, [weak, bundle, key = *commandKey, finish] {
        auto self = weak.lock();
        // Skipped once the first attempt has settled the command, so a bundle already written or
        // refused is not sent again.
        if (self && !finish->finished)
            self->runDetached(self->attemptApplySettings(bundle, key, true, finish));
    });
}

Task<void> FleetLinkManager::attemptApplySettings(
    SettingsBundle bundle, QString commandKey, bool isFinalAttempt, std::shared_ptr<FinishStep> finish)
{
    if (!hasLink() || FleetLinkStore::linkedDeviceKey() != commandKey) {
        logControl(QStringLiteral("📨 Fleet applySettings: cancelled — not linked"));
        (*finish)(FleetCommandResult::noData);
        co_return {};
    }
    const Result<void> outcome = co_await writeSettingsBundle(bundle);
    if (outcome.ok()) {
        const QString signature = bundle.signature();
        logControl(QStringLiteral("📨 Fleet applySettings: OK (") + signature + QLatin1Char(')'));
        // The key is compared again after the awaited write, so a link made meanwhile does not
        // inherit the old link's completed signature.
        onQueue([signature, commandKey](FleetLinkManager& self) {
            if (hasLink() && FleetLinkStore::linkedDeviceKey() == commandKey)
                self.lastCompletedSettingsSignature_ = signature;
        });
        reportStatus(QStringLiteral("applySettings"), true, true, {});
        pollTelemetryAndReport(QStringLiteral("applySettings"));
        (*finish)(FleetCommandResult::newData);
        co_return {};
    }
    // The finish step is left uncalled, which keeps the flag set and the caller waiting until the
    // 12 s attempt.
    if (FleetCommandTarget::is(outcome.error(), FleetCommandTarget::notConnected) && !isFinalAttempt) {
        VoltaroLogger::debug(
            QStringLiteral("📨 Fleet applySettings: not connected at +3s — retrying at +12s"), LogCategory::control);
        co_return {};
    }
    logControl(QStringLiteral("📨 Fleet applySettings: FAILED — ") + FleetCommandTarget::description(outcome.error()));
    (*finish)(FleetCommandResult::failed);
    co_return {};
}

bool FleetLinkManager::applyEchoedSettingsIfNeeded(
    const nlohmann::json& reply, const StatusSnapshot& snapshot, bool isFollowUp)
{
    std::optional<nlohmann::json> raw;
    if (auto it = reply.find("desired_settings"); it != reply.end())
        raw = *it;
    const auto parsed = parseSettingsBundle(raw);
    std::optional<QString> signature;
    if (parsed)
        signature = parsed->bundle.signature();
    // Runs even when the reply has no usable desired_settings: the absent signature is passed on,
    // and the remembered completion becomes whatever the reconciling returns. A completed bundle
    // stops here, whatever the device's current settings are.
    const auto [completed, kept] = reconcileCompletedSignature(signature, lastCompletedSettingsSignature_);
    lastCompletedSettingsSignature_ = kept;
    if (!parsed || completed)
        return false;
    DesiredSettingsContext context;
    context.signature = signature;
    // Only the fields the bundle sets are compared, so a bundle with just charge_limit=80 is
    // satisfied by a snapshot at 80 whatever its other settings.
    context.alreadySatisfied = parsed->bundle.isSatisfied(snapshot.deviceSettings);
    context.applicationInFlight = desiredApplicationInFlight_;
    context.isFollowUpReport = isFollowUp;
    context.lastAppliedSignature = lastAppliedSettingsSignature_;
    context.secondsSinceLastApply = Clock::now().timeIntervalSince(lastAppliedSettingsAt_);
    if (!shouldApplyDesiredSettings(context))
        return false;
    // Set now rather than in the posted step, so a reply handled before that step runs already
    // finds the flag and signature. applySettings records them again.
    desiredApplicationInFlight_ = true;
    lastAppliedSettingsSignature_ = signature;
    lastAppliedSettingsAt_ = Clock::now();
    logControl(QStringLiteral("📨 Fleet: pending desired_settings (")
        + parsed->bundle.setKeys().join(QStringLiteral(", ")) + QStringLiteral(") echoed by /status — applying"));
    const auto key = FleetLinkStore::linkedDeviceKey();
    MainQueue::post([weak = weak_from_this(), key, bundle = *parsed] {
        auto self = weak.lock();
        if (!self)
            return;
        // A link lost or replaced in between must release the flag here, as applySettings will not
        // run and no finish step exists.
        if (FleetLinkStore::linkedDeviceKey() == key && hasLink())
            self->applySettings(bundle, QStringLiteral("status echo"), {});
        else
            self->clearDesiredApplicationInFlight();
    });
    return true;
}

// The changed keys, in the bundle's fixed order, travel with the first notification only; the two
// that follow carry no data.
void FleetLinkManager::postSettingsChangedExternally(const SettingsBundle& bundle)
{
    NotificationCenter& center = NotificationCenter::shared();
    UserInfo info;
    QStringList keys = bundle.setKeys();
    info.set(QStringLiteral("keys"), keys);
    center.post(Notifications::settingsChangedExternally, info);
    center.post(Notifications::settingsStateNeedsRefresh);
    center.post(Notifications::didUpdateVoltaroSettings);
}

} // namespace voltaro
